#include "napi/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor; elsewhere the plain loops below
// do the same work eight units at a time.
#if defined(__SSE2__)
#include <emmintrin.h>
#define TIDYMARK_UTF_SSE2 1
#endif

namespace tidymark::napi {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint64_t kAsciiUnitsMask = 0xFF80FF80FF80FF80ull;
constexpr uint64_t kAsciiBytesMask = 0x8080808080808080ull;
// Units checked and copied per step of the ASCII fast paths: 16 bytes, which
// the compiler turns into one vector load and one narrowing store.
constexpr size_t kBlockUnits = 8;

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Tells whether the eight units at `units` are all ASCII.
bool is_ascii_block(const char16_t* units) {
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, units, sizeof low);
  std::memcpy(&high, units + 4, sizeof high);
  return ((low | high) & kAsciiUnitsMask) == 0;
}

#ifdef TIDYMARK_UTF_SSE2
// Units or bytes taken per vector step: one 16-byte register of bytes, two
// of units.
constexpr size_t kVectorStep = 16;

__m128i load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Tells whether the sixteen units at `units` are all ASCII.
bool is_ascii_vector(const char16_t* units, __m128i* low, __m128i* high) {
  *low = load(units);
  *high = load(units + kVectorStep / 2);
  const __m128i beyond = _mm_and_si128(
      _mm_or_si128(*low, *high), _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) ==
         0xFFFF;
}
#endif

// Returns how many of the units from `i` are ASCII, many at a time first.
size_t ascii_units(const char16_t* units, size_t count, size_t i) {
  const size_t start = i;
#ifdef TIDYMARK_UTF_SSE2
  __m128i low;
  __m128i high;
  while (i + kVectorStep <= count && is_ascii_vector(units + i, &low, &high))
    i += kVectorStep;
#endif
  while (i + kBlockUnits <= count && is_ascii_block(units + i))
    i += kBlockUnits;
  while (i < count && units[i] < 0x80) ++i;
  return i - start;
}

// Writes the ASCII units from `i` on to `out` as bytes, up to the first
// other unit; returns how many it wrote.
size_t narrow_ascii(const char16_t* units, size_t count, size_t i,
                    unsigned char* out) {
  const size_t start = i;
#ifdef TIDYMARK_UTF_SSE2
  __m128i low;
  __m128i high;
  while (i + kVectorStep <= count && is_ascii_vector(units + i, &low, &high)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - start)),
                     _mm_packus_epi16(low, high));
    i += kVectorStep;
  }
#endif
  while (i + kBlockUnits <= count && is_ascii_block(units + i)) {
    for (size_t k = 0; k < kBlockUnits; ++k) {
      out[i - start + k] = static_cast<unsigned char>(units[i + k]);
    }
    i += kBlockUnits;
  }
  while (i < count && units[i] < 0x80) {
    out[i - start] = static_cast<unsigned char>(units[i]);
    ++i;
  }
  return i - start;
}

// Writes the ASCII bytes from `i` on to `out` as units, up to the first
// other byte; returns how many it wrote.
size_t widen_ascii(const unsigned char* s, size_t n, size_t i, char16_t* out) {
  const size_t start = i;
#ifdef TIDYMARK_UTF_SSE2
  while (i + kVectorStep <= n) {
    const __m128i bytes = load(s + i);
    if (_mm_movemask_epi8(bytes) != 0) break;
    const __m128i zero = _mm_setzero_si128();
    char16_t* o = out + (i - start);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                     _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + kVectorStep / 2),
                     _mm_unpackhi_epi8(bytes, zero));
    i += kVectorStep;
  }
#endif
  for (;;) {
    uint64_t block;
    if (i + sizeof block > n) break;
    std::memcpy(&block, s + i, sizeof block);
    if (block & kAsciiBytesMask) break;
    for (size_t k = 0; k < sizeof block; ++k) out[i - start + k] = s[i + k];
    i += sizeof block;
  }
  while (i < n && s[i] < 0x80) {
    out[i - start] = s[i];
    ++i;
  }
  return i - start;
}

// Reads the code point at `i`, pairing surrogates; returns the units used.
size_t next_code_point(const char16_t* units, size_t count, size_t i,
                       char32_t* code_point) {
  const char16_t unit = units[i];
  if (is_high_surrogate(unit) && i + 1 < count &&
      is_low_surrogate(units[i + 1])) {
    *code_point =
        0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00);
    return 2;
  }
  const bool lone = is_high_surrogate(unit) || is_low_surrogate(unit);
  *code_point = lone ? kReplacement : unit;
  return 1;
}

size_t utf8_size(char32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point < 0x10000) return 3;
  return 4;
}

unsigned char continuation(char32_t bits) {
  return static_cast<unsigned char>(0x80 | (bits & 0x3F));
}

}  // namespace

size_t utf8_length(const char16_t* units, size_t count) {
  size_t length = 0;
  size_t i = 0;
#ifdef TIDYMARK_UTF_SSE2
  // Eight units at a time: a byte each, one more from U+0080 on and one
  // more from U+0800 on. A block that holds a surrogate is counted code
  // point by code point (a pair takes four bytes, a lone one the three of
  // U+FFFD), up to the end of the pair that may cross its end.
  const __m128i below_80 = _mm_set1_epi16(0x7F);
  const __m128i below_800 = _mm_set1_epi16(0x7FF);
  const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i zero = _mm_setzero_si128();
  while (i + kBlockUnits <= count) {
    const __m128i v = load(units + i);
    const __m128i is_surrogate =
        _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate);
    if (_mm_movemask_epi8(is_surrogate) != 0) {
      const size_t stop = i + kBlockUnits;
      while (i < stop) {
        char32_t code_point;
        i += next_code_point(units, count, i, &code_point);
        length += utf8_size(code_point);
      }
      continue;
    }
    // Each lane of a mask sets two bits of the movemask.
    const int ascii =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, below_80), zero));
    const int two_byte =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, below_800), zero));
    length +=
        3 * kBlockUnits - static_cast<size_t>(__builtin_popcount(ascii) +
                                              __builtin_popcount(two_byte)) /
                              2;
    i += kBlockUnits;
  }
#endif
  while (i < count) {
    if (units[i] < 0x80) {
      const size_t ascii = ascii_units(units, count, i);
      length += ascii;
      i += ascii;
      continue;
    }
    char32_t code_point;
    i += next_code_point(units, count, i, &code_point);
    length += utf8_size(code_point);
  }
  return length;
}

size_t encode_utf8(const char16_t* units, size_t count, char* out,
                   bool* replaced) {
  auto* o = reinterpret_cast<unsigned char*>(out);
  size_t i = 0;
  while (i < count) {
    if (units[i] < 0x80) {
      const size_t ascii = narrow_ascii(units, count, i, o);
      o += ascii;
      i += ascii;
      continue;
    }
    char32_t c;
    const char16_t unit = units[i];
    i += next_code_point(units, count, i, &c);
    if (c == kReplacement && unit != kReplacement) *replaced = true;
    if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *o++ = continuation(c);
    } else if (c < 0x10000) {
      *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *o++ = continuation(c >> 6);
      *o++ = continuation(c);
    } else {
      *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *o++ = continuation(c >> 12);
      *o++ = continuation(c >> 6);
      *o++ = continuation(c);
    }
  }
  return static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out));
}

size_t utf16_length(std::string_view text) {
  // A unit for every byte that is not a continuation byte, and a second one
  // for every four-byte form (a surrogate pair). A plain loop the compiler
  // turns into vector compares.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    units += static_cast<size_t>((s[i] & 0xC0) != 0x80) +
             static_cast<size_t>(s[i] >= 0xF0);
  }
  return units;
}

bool has_lone_surrogate(const char16_t* units, size_t count) {
  for (size_t i = 0; i < count;) {
    const char16_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;
      continue;
    }
    char32_t c;
    i += next_code_point(units, count, i, &c);
    if (c == kReplacement) return true;
  }
  return false;
}

size_t ascii_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
#ifdef TIDYMARK_UTF_SSE2
  while (i + kVectorStep <= text.size() && _mm_movemask_epi8(load(s + i)) == 0)
    i += kVectorStep;
#endif
  while (i + 8 <= text.size()) {
    uint64_t block;
    std::memcpy(&block, s + i, sizeof block);
    if (block & kAsciiBytesMask) break;
    i += 8;
  }
  while (i < text.size() && s[i] < 0x80) ++i;
  return i;
}

unsigned char max_byte(std::string_view text) {
  // A plain loop the compiler turns into vector maximums.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char most = 0;
  for (size_t i = 0; i < text.size(); ++i) most = std::max(most, s[i]);
  return most;
}

size_t ascii_units(const char16_t* units, size_t count) {
  return ascii_units(units, count, 0);
}

void copy_ascii(const char16_t* units, size_t count, char* out) {
  narrow_ascii(units, count, 0, reinterpret_cast<unsigned char*>(out));
}

size_t decode_latin1(std::string_view text, char* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  char* o = out;
  size_t i = 0;
  while (i < n) {
    const size_t ascii = ascii_prefix(text.substr(i));
    std::memmove(o, s + i, ascii);
    o += ascii;
    i += ascii;
    if (i == n) break;
    // U+0080 to U+00FF are the two-byte forms led by C2 and C3.
    const unsigned char lead = s[i];
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 == n ||
        (s[i + 1] & 0xC0) != 0x80) {
      return kIllFormed;
    }
    *o++ = static_cast<char>(((lead & 0x03) << 6) | (s[i + 1] & 0x3F));
    i += 2;
  }
  return static_cast<size_t>(o - out);
}

// Follows the well-formed byte sequences of the Unicode standard (table 3-7):
// no overlong forms, no encoded surrogates, nothing above U+10FFFF.
size_t decode_utf16(std::string_view text, char16_t* out) {
  char16_t* o = out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    // Letters of most scripts come in runs of multi-byte characters: the
    // ASCII scan is entered only where ASCII starts.
    if (lead < 0x80) {
      const size_t ascii = widen_ascii(s, n, i, o);
      o += ascii;
      i += ascii;
      continue;
    }
    size_t extra;
    char32_t c;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return kIllFormed;
    }
    if (n - i - 1 < extra) return kIllFormed;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char b = s[i + k];
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
        return kIllFormed;
      }
      c = (c << 6) | (b & 0x3F);
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(c);
    }
  }
  return static_cast<size_t>(o - out);
}

bool decode_utf8(std::string_view text, std::u16string* out) {
  // UTF-16 never needs more units than UTF-8 has bytes.
  out->resize(text.size());
  const size_t units = decode_utf16(text, out->data());
  if (units == kIllFormed) return false;
  out->resize(units);
  return true;
}

}  // namespace tidymark::napi
