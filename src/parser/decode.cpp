#include "parser/decode.h"

#include <cstdint>

#include "parser/entities.h"
#include "parser/utf8.h"

namespace tidymark {

namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// https://spec.commonmark.org/0.31.2/#entity-and-numeric-character-references
constexpr size_t kMaxDecimalDigits = 7;
constexpr size_t kMaxHexDigits = 6;
// The longest HTML5 entity name ("CounterClockwiseContourIntegral") is 31.
constexpr size_t kMaxEntityName = 32;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// commonmark.js, by which meaning is judged, decodes numeric references as
// HTML does: the numbers 0x80-0x9F name the Windows-1252 characters of those
// bytes (0 where that code page has none and the number stands for itself).
// https://html.spec.whatwg.org/multipage/parsing.html#numeric-character-reference-end-state
constexpr uint32_t kFirstC1 = 0x80;
constexpr uint32_t kC1Count = 32;
constexpr uint16_t kWindows1252[kC1Count] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Appends the character a numeric reference to `cp` stands for: U+FFFD
// where CommonMark replaces it (U+0000, surrogates, numbers past U+10FFFF).
void append_code_point(uint32_t cp, std::string* out) {
  if (cp == 0 || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out->append(kReplacement);
    return;
  }
  if (cp >= kFirstC1 && cp < kFirstC1 + kC1Count &&
      kWindows1252[cp - kFirstC1]) {
    cp = kWindows1252[cp - kFirstC1];
  }
  append_utf8(cp, out);
}

// Decodes an entity reference at raw[i] == '&'; returns its length or 0.
size_t decode_entity(std::string_view raw, size_t i, std::string* out) {
  size_t j = i + 1;
  if (j < raw.size() && raw[j] == '#') {
    ++j;
    const bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
    if (hex) ++j;
    const size_t digits_at = j;
    uint32_t cp = 0;
    while (j < raw.size() &&
           j - digits_at < (hex ? kMaxHexDigits : kMaxDecimalDigits)) {
      const int v = hex ? hex_value(raw[j])
                        : (raw[j] >= '0' && raw[j] <= '9' ? raw[j] - '0' : -1);
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      ++j;
    }
    if (j == digits_at || j >= raw.size() || raw[j] != ';') return 0;
    append_code_point(cp, out);
    return j + 1 - i;
  }
  while (j < raw.size() && is_alnum(raw[j]) && j - i <= kMaxEntityName) ++j;
  if (j == i + 1 || j >= raw.size() || raw[j] != ';') return 0;
  const char* value = find_entity(raw.substr(i + 1, j - i - 1));
  if (!value) return 0;
  out->append(value);
  return j + 1 - i;
}

}  // namespace

void decode_markdown_text(std::string_view raw, std::string* out) {
  for (size_t i = 0; i < raw.size();) {
    // The bytes up to the next backslash or ampersand are copied whole.
    size_t plain = i;
    while (plain < raw.size() && raw[plain] != '\\' && raw[plain] != '&') {
      ++plain;
    }
    out->append(raw.data() + i, plain - i);
    i = plain;
    if (i >= raw.size()) break;
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size() && is_ascii_punctuation(raw[i + 1])) {
      out->push_back(raw[i + 1]);
      i += 2;
    } else if (c == '&') {
      const size_t n = decode_entity(raw, i, out);
      if (n == 0) {
        out->push_back('&');
        ++i;
      } else {
        i += n;
      }
    } else {
      out->push_back(c);
      ++i;
    }
  }
}

namespace {

// The bytes a destination keeps as they are, like mdurl's encode: letters,
// digits and ;/?:@&=+$,-_.!~*'()#
struct UrlKeepTable {
  bool entries[256] = {};
  constexpr UrlKeepTable() {
    for (int c = 0; c < 256; ++c) {
      entries[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   (c >= '0' && c <= '9');
    }
    for (char c : std::string_view(";/?:@&=+$,-_.!~*'()#")) {
      entries[static_cast<unsigned char>(c)] = true;
    }
  }
  constexpr bool operator[](unsigned char c) const { return entries[c]; }
};
constexpr UrlKeepTable kUrlKeep;

}  // namespace

void append_normalized_url(std::string_view url, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < url.size(); ++i) {
    size_t kept = i;
    while (kept < url.size() && kUrlKeep[static_cast<unsigned char>(url[kept])]) {
      ++kept;
    }
    out->append(url.data() + i, kept - i);
    i = kept;
    if (i >= url.size()) break;
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '%' && i + 2 < url.size() && hex_value(url[i + 1]) >= 0 &&
        hex_value(url[i + 2]) >= 0) {
      out->append(url.substr(i, 3));
      i += 2;
    } else if (c == 0) {
      out->append("%EF%BF%BD");
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    }
  }
}

void append_escaped_html(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&quot;");
        break;
      case '\0':
        out->append(kReplacement);
        break;
      default:
        out->push_back(c);
    }
  }
}

}  // namespace tidymark
