#include "parser/gfm_scanners.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "parser/inline_scan.h"
#include "parser/gfm_punctuation.h"
#include "parser/unicode_tables.h"

namespace tidymark {
namespace gfm_scan {
namespace {

using inline_scan::is_ascii_alnum;
using inline_scan::is_ascii_alpha;
using inline_scan::is_ascii_digit;

// White space inside a table row, around its pipes and delimiters.
bool is_table_space(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}


// White space where cmark-gfm looks for the end of an autolink literal and
// what may stand before "www.": a space, tab, line feed or carriage return.
// A vertical tab or form feed runs on in a literal ("www.a.b\fc" links all
// of it) and does not let one begin after it.
bool is_literal_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

uint32_t skip_table_space(const char* s, uint32_t p, uint32_t end) {
  while (p < end && is_table_space(s[p])) ++p;
  return p;
}

// Returns whether the bytes at s[p] begin a valid UTF-8 character that is
// neither white space nor punctuation. cmark-gfm steps through a domain a
// byte at a time, so the second byte of a character ends it.
bool is_valid_hostchar(const char* s, uint32_t p, uint32_t end) {
  const unsigned char c = static_cast<unsigned char>(s[p]);
  if (c < 0x80) return !is_space(c) && !inline_scan::is_ascii_punct(c);
  uint32_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || c > 0xF4 || end - p < length) return false;
  for (uint32_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[p + k]) & 0xC0) != 0x80) return false;
  }
  uint32_t len = 0;
  const uint32_t cp = inline_scan::decode_forward(s, p, end, &len);
  return !is_space(cp) && !is_punctuation(cp);
}

// The domain of an autolink literal at s[p, p + size): returns the length
// of its valid part, 0 when an underscore stands in one of its last two
// labels or (unless `allow_short`) it has no dot. The first byte is known
// good, and the last byte of the text is never looked at, as in cmark-gfm.
uint32_t check_domain(const char* s, uint32_t p, uint32_t size,
                      bool allow_short) {
  uint32_t i = 1;
  uint32_t dots = 0;
  uint32_t underscores_before = 0;
  uint32_t underscores = 0;
  for (; i + 1 < size; ++i) {
    const char c = s[p + i];
    if (c == '_') {
      ++underscores;
    } else if (c == '.') {
      underscores_before = underscores;
      underscores = 0;
      ++dots;
    } else if (c != '-' && !is_valid_hostchar(s, p + i, p + size)) {
      break;
    }
  }
  if (underscores_before > 0 || underscores > 0) return 0;
  if (allow_short) return i;
  return dots > 0 ? i : 0;
}

// Trims what cannot end an autolink literal off s[p, p + link_end): a "<"
// and all after it, trailing punctuation, an entity-like "&name;" at the
// end, and closing parentheses that have no opening one in the link.
uint32_t autolink_delim(const char* s, uint32_t p, uint32_t link_end) {
  const void* lt = std::memchr(s + p, '<', link_end);
  if (lt != nullptr) {
    link_end = static_cast<uint32_t>(static_cast<const char*>(lt) - (s + p));
  }
  uint32_t opening = 0;
  uint32_t closing = 0;
  for (uint32_t i = 0; i < link_end; ++i) {
    opening += s[p + i] == '(';
    closing += s[p + i] == ')';
  }
  constexpr std::string_view kTrailing = "?!.,:*_~'\"";
  while (link_end > 0) {
    const char c = s[p + link_end - 1];
    if (kTrailing.find(c) != std::string_view::npos) {
      --link_end;
    } else if (c == ';') {
      if (link_end < 2) {
        --link_end;
        continue;
      }
      uint32_t new_end = link_end - 2;
      while (new_end > 0 && is_ascii_alpha(s[p + new_end])) --new_end;
      if (new_end < link_end - 2 && s[p + new_end] == '&') {
        link_end = new_end;
      } else {
        --link_end;
      }
    } else if (c == ')') {
      if (closing <= opening) break;
      --closing;
      --link_end;
    } else {
      break;
    }
  }
  return link_end;
}

// Extends an autolink literal's end from `q` to the next white space or
// "<".
uint32_t extend_link(const char* s, uint32_t q, uint32_t end) {
  while (q < end && !is_literal_space(s[q]) && s[q] != '<') ++q;
  return q;
}

bool equals_ignoring_case(const char* s, std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Returns whether `protocol` ("mailto:" or "xmpp:") ends at the ":" at
// s[colon] and is not the tail of a longer word.
bool is_protocol_before(const char* s, uint32_t floor, uint32_t colon,
                        std::string_view protocol) {
  const uint32_t len = static_cast<uint32_t>(protocol.size());
  if (colon + 1 - floor < len) return false;
  const uint32_t at = colon + 1 - len;
  if (std::memcmp(s + at, protocol.data(), len) != 0) return false;
  return at == floor || !is_ascii_alnum(s[at - 1]);
}

}  // namespace

bool is_punctuation(uint32_t cp) {
  if (cp < 0x80) return inline_scan::is_ascii_punct(static_cast<unsigned char>(cp));
  const auto* it = std::upper_bound(
      std::begin(kGfmPunctuationRanges), std::end(kGfmPunctuationRanges), cp,
      [](uint32_t c, const uint32_t(&r)[2]) { return c < r[0]; });
  return it != std::begin(kGfmPunctuationRanges) && cp <= (it - 1)[0][1];
}

bool is_space(uint32_t cp) { return is_unicode_whitespace(cp); }

uint32_t scan_table_row(const char* s, uint32_t p, uint32_t end,
                        std::vector<CellSpan>* cells, bool padded) {
  uint32_t count = 0;
  uint32_t q = p;
  if (!padded && q < end && s[q] == '|') q = skip_table_space(s, q + 1, end);
  while (q < end) {
    uint32_t r = q;
    while (r < end && s[r] != '|') {
      r += (s[r] == '\\' && r + 1 < end && s[r + 1] == '|') ? 2 : 1;
    }
    const bool pipe = r < end;
    if (++count > kMaxTableColumns) return 0;
    if (cells != nullptr) {
      uint32_t a = q;
      uint32_t b = r;
      // A cell is trimmed of cmark's white space, which takes no form
      // feed or vertical tab: "x\f|" holds "x\f" (after a pipe those
      // went with the spaces skipped, a cell's first ones do not).
      while (a < b && is_literal_space(s[a])) ++a;
      while (b > a && is_literal_space(s[b - 1])) --b;
      cells->push_back({a, b});
    }
    if (!pipe) break;
    q = skip_table_space(s, r + 1, end);
  }
  return count;
}

uint32_t scan_delimiter_row(const char* s, uint32_t p, uint32_t end,
                            std::vector<TableAlign>* aligns) {
  const size_t first = aligns->size();
  uint32_t q = p;
  if (q < end && s[q] == '|') ++q;
  uint32_t count = 0;
  for (;;) {
    q = skip_table_space(s, q, end);
    const bool left = q < end && s[q] == ':';
    if (left) ++q;
    const uint32_t dashes = q;
    while (q < end && s[q] == '-') ++q;
    if (q == dashes) break;
    const bool right = q < end && s[q] == ':';
    if (right) ++q;
    q = skip_table_space(s, q, end);
    aligns->push_back(left && right ? TableAlign::Center
                      : left        ? TableAlign::Left
                      : right       ? TableAlign::Right
                                    : TableAlign::None);
    if (++count > kMaxTableColumns) break;
    if (q == end) return count;
    if (s[q] != '|') break;
    ++q;
    if (skip_table_space(s, q, end) == end) return count;
  }
  aligns->resize(first);
  return 0;
}

bool scan_task_line(const char* s, uint32_t line_start, uint32_t line_end,
                    bool* checked, uint32_t* box) {
  uint32_t q = skip_table_space(s, line_start, line_end);
  if (q < line_end && (s[q] == '-' || s[q] == '+' || s[q] == '*')) {
    ++q;
  } else {
    // cmark-gfm's pattern takes digits and then any one byte, not only
    // the "." or ")" of an ordered marker ("23 [x] " is a marker line to
    // it, the "3" being that byte). Before white space the last of two
    // digits or more is that byte, else the first white space byte is.
    const uint32_t digits = q;
    while (q < line_end && is_ascii_digit(s[q])) ++q;
    if (q == digits || q >= line_end) return false;
    if (!is_table_space(s[q]) || q - digits < 2) ++q;
  }
  const uint32_t spaces = q;
  q = skip_table_space(s, q, line_end);
  if (q == spaces || line_end - q < 4 || s[q] != '[' || s[q + 2] != ']' ||
      (s[q + 1] != ' ' && s[q + 1] != 'x' && s[q + 1] != 'X') ||
      !is_table_space(s[q + 3])) {
    return false;
  }
  if (box != nullptr) *box = q;
  const std::string_view line(s + line_start, line_end - line_start);
  *checked = line.find("[x]") != std::string_view::npos ||
             line.find("[X]") != std::string_view::npos;
  return true;
}

uint32_t scan_footnote_definition(const char* s, uint32_t p, uint32_t end,
                                  uint32_t* label_end) {
  if (end - p < 5 || s[p] != '[' || s[p + 1] != '^') return 0;
  uint32_t q = p + 2;
  while (q < end && s[q] != ']' && s[q] != ' ' && s[q] != '\t') ++q;
  if (q == p + 2 || end - q < 2 || s[q] != ']' || s[q + 1] != ':') return 0;
  *label_end = q;
  q += 2;
  while (q < end && (s[q] == ' ' || s[q] == '\t')) ++q;
  return q - p;
}

uint32_t scan_www_literal(const char* s, uint32_t p, uint32_t end) {
  if (end - p < 4 || std::memcmp(s + p, "www.", 4) != 0) return 0;
  uint32_t link_end = check_domain(s, p, end - p, false);
  if (link_end == 0) return 0;
  link_end = extend_link(s, p + link_end, end) - p;
  link_end = autolink_delim(s, p, link_end);
  return link_end == 0 ? 0 : p + link_end;
}

uint32_t scan_url_literal(const char* s, uint32_t p, uint32_t end,
                          uint32_t floor, uint32_t* start) {
  if (end - p < 4 || s[p + 1] != '/' || s[p + 2] != '/') return 0;
  uint32_t from = p;
  while (from > floor && is_ascii_alpha(s[from - 1])) --from;
  const uint32_t scheme = p - from;
  bool safe = false;
  for (std::string_view name : {"http", "https", "ftp"}) {
    safe = safe || (scheme == name.size() && equals_ignoring_case(s + from, name));
  }
  if (!safe || !is_valid_hostchar(s, p + 3, end)) return 0;
  const uint32_t domain = check_domain(s, p + 3, end - p - 3, true);
  if (domain == 0) return 0;
  uint32_t link_end = extend_link(s, p + 3 + domain, end) - p;
  link_end = autolink_delim(s, p, link_end);
  if (link_end == 0) return 0;
  *start = from;
  return p + link_end;
}

bool find_email_literal(const char* s, uint32_t p, uint32_t end,
                        uint32_t* from, uint32_t* to, bool* protocol) {
  uint32_t offset = p;
  while (offset < end) {
    const void* hit = std::memchr(s + offset, '@', end - offset);
    if (hit == nullptr) return false;
    uint32_t at = static_cast<uint32_t>(static_cast<const char*>(hit) - s);
    for (;;) {
      // Each "@" is tried afresh: what an earlier one found before or
      // after it does not count ("aa@b.c@w" has no address, the dot being
      // the first one's).
      bool auto_mailto = true;
      bool xmpp = false;
      uint32_t dots = 0;
      // Back over the local part (and a "mailto:" or "xmpp:" before it).
      uint32_t begin = at;
      while (begin > offset) {
        const char c = s[begin - 1];
        if (is_ascii_alnum(c) || c == '.' || c == '+' || c == '-' || c == '_') {
          --begin;
          continue;
        }
        if (c == ':' && is_protocol_before(s, offset, begin - 1, "mailto:")) {
          auto_mailto = false;
          --begin;
          continue;
        }
        if (c == ':' && is_protocol_before(s, offset, begin - 1, "xmpp:")) {
          auto_mailto = false;
          xmpp = true;
          --begin;
          continue;
        }
        break;
      }
      if (begin == at) {
        offset = at + 1;
        break;
      }
      uint32_t link_end = 1;
      bool again = false;
      for (; at + link_end < end; ++link_end) {
        const char c = s[at + link_end];
        if (is_ascii_alnum(c)) continue;
        if (c == '@') {
          // Another "@": the address can only begin after the first.
          offset = at + 1;
          at += link_end;
          again = true;
          break;
        }
        if (c == '.' && at + link_end + 1 < end &&
            is_ascii_alnum(s[at + link_end + 1])) {
          ++dots;
        } else if (c == '/' && xmpp) {
          continue;
        } else if (c != '-' && c != '_') {
          break;
        }
      }
      if (again) continue;
      const char last = s[at + link_end - 1];
      if (link_end < 2 || dots == 0 || (!is_ascii_alpha(last) && last != '.')) {
        offset = at + link_end;
        break;
      }
      link_end = autolink_delim(s, at, link_end);
      if (link_end == 0) {
        offset = at + 1;
        break;
      }
      *from = begin;
      *to = at + link_end;
      *protocol = !auto_mailto;
      return true;
    }
  }
  return false;
}

}  // namespace gfm_scan
}  // namespace tidymark
