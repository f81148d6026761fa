#include "files/utf8.h"

#include <cstdint>
#include <cstring>

namespace tidymark {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The ASCII scan reads two 64-bit words at a time and tests their top bits.
constexpr size_t kAsciiStride = 16;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Decodes the sequence at `pos`. On success returns its length and stores the
// code point; on failure returns 0 and stores in `*bad` the length of the
// maximal invalid subpart (at least 1), as the Unicode standard's "best
// practice for U+FFFD substitution" counts it.
size_t decode_one(std::string_view s, size_t pos, char32_t* cp, size_t* bad) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len = 0;
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    if (pos + i >= s.size()) {
      *bad = i;
      return 0;
    }
    const uint8_t b = byte(pos + i);
    const uint8_t min = i == 1 ? lo : 0x80;
    const uint8_t max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      *bad = i;
      return 0;
    }
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  return len;
}

bool is_continuation(const char* data, size_t i) {
  return (static_cast<uint8_t>(data[i]) & 0xC0) == 0x80;
}

// Returns the length of the well-formed sequence at `pos` (not ASCII), or 0.
// The same ranges as decode_one, without building the code point.
inline size_t scan_sequence(const char* data, size_t size, size_t pos) {
  const uint8_t b0 = static_cast<uint8_t>(data[pos]);
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return pos + 1 < size && is_continuation(data, pos + 1) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (pos + 2 >= size) return 0;
    const uint8_t b1 = static_cast<uint8_t>(data[pos + 1]);
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
    return b1 >= lo && b1 <= hi && is_continuation(data, pos + 2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (pos + 3 >= size) return 0;
    const uint8_t b1 = static_cast<uint8_t>(data[pos + 1]);
    const uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return b1 >= lo && b1 <= hi && is_continuation(data, pos + 2) &&
                   is_continuation(data, pos + 3)
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  size_t pos = 0;
  while (pos < size) {
    // Long ASCII runs are the common case in Markdown; skip them sixteen
    // bytes at a time.
    while (pos + kAsciiStride <= size) {
      uint64_t a, b;
      std::memcpy(&a, data + pos, sizeof a);
      std::memcpy(&b, data + pos + sizeof a, sizeof b);
      if ((a | b) & kHighBits) break;
      pos += kAsciiStride;
    }
    while (pos < size && static_cast<uint8_t>(data[pos]) < 0x80) ++pos;
    if (pos >= size) break;
    const size_t len = scan_sequence(data, size, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string to_text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t bad;
    const size_t len = decode_one(bytes, pos, &cp, &bad);
    if (len == 0) {
      out.append(kReplacement);
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string escape_invalid_utf8(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t bad;
    const size_t len = decode_one(bytes, pos, &cp, &bad);
    if (len == 0) {
      for (size_t i = 0; i < bad; ++i) {
        const auto b = static_cast<uint8_t>(bytes[pos + i]);
        out += "\\x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
      }
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

bool decode_utf8(std::string_view bytes, std::u32string* out) {
  out->clear();
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t bad;
    const size_t len = decode_one(bytes, pos, &cp, &bad);
    if (len == 0) return false;
    out->push_back(cp);
    pos += len;
  }
  return true;
}

}  // namespace tidymark
