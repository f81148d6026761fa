#include "parser/block_scanners.h"

#include <cstring>
#include <string_view>

namespace tidymark {
namespace block_scan {

namespace {

// https://spec.commonmark.org/0.31.2/#list-items: "an ordered list marker
// is a sequence of 1-9 arabic digits" (more would overflow some browsers).
constexpr int kMaxOrderedDigits = 9;
// https://spec.commonmark.org/0.31.2/#atx-headings: levels 1 to 6.
constexpr int kMaxHeadingLevel = 6;
// Fences and thematic breaks need at least three characters.
constexpr size_t kMinFence = 3;

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Returns whether `[p, end)` holds only spaces and tabs.
bool rest_is_blank(const char* s, size_t p, size_t end) {
  for (; p < end; ++p) {
    if (!is_space_or_tab(s[p])) return false;
  }
  return true;
}

// Returns the position after the HTML white space starting at `q`.
size_t skip_html_spaces(const char* s, size_t q, size_t end) {
  while (q < end) {
    const size_t n = html_space_length(s, q, end);
    if (n == 0) break;
    q += n;
  }
  return q;
}

// Returns whether `[p, p + n)` equals the lower-case word `w`, ignoring case.
bool equals_ignore_case(const char* s, size_t p, size_t end, const char* w,
                        size_t n) {
  if (end - p < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lower(s[p + i]) != w[i]) return false;
  }
  return true;
}

// Start condition 1: https://spec.commonmark.org/0.31.2/#html-blocks
constexpr std::string_view kRawTextTags[] = {"pre", "script", "style",
                                             "textarea"};
// CommonMark 0.29, which GitHub's renderer follows, has no "textarea" there.
constexpr std::string_view kRawTextTags029[] = {"pre", "script", "style"};

// Start condition 6, the block-level tag names.
constexpr std::string_view kBlockTags[] = {
    "address",  "article",    "aside",   "base",     "basefont", "blockquote",
    "body",     "caption",    "center",  "col",      "colgroup", "dd",
    "details",  "dialog",     "dir",     "div",      "dl",       "dt",
    "fieldset", "figcaption", "figure",  "footer",   "form",     "frame",
    "frameset", "h1",         "h2",      "h3",       "h4",       "h5",
    "h6",       "head",       "header",  "hr",       "html",     "iframe",
    "legend",   "li",         "link",    "main",     "menu",     "menuitem",
    "nav",      "noframes",   "ol",      "optgroup", "option",   "p",
    "param",    "search",     "section", "summary",  "table",    "tbody",
    "td",       "tfoot",      "th",      "thead",    "title",    "tr",
    "track",    "ul"};

// Returns the length of the tag name at `p` (letter, then letters, digits
// and '-'), or 0.
size_t tag_name_length(const char* s, size_t p, size_t end) {
  if (p >= end || !is_ascii_letter(s[p])) return 0;
  size_t q = p + 1;
  while (q < end && (is_ascii_letter(s[q]) || is_digit(s[q]) || s[q] == '-')) {
    ++q;
  }
  return q - p;
}

template <size_t N>
bool name_in(const char* s, size_t p, size_t n,
             const std::string_view (&names)[N]) {
  for (const std::string_view name : names) {
    if (name.size() == n && equals_ignore_case(s, p, p + n, name.data(), n)) {
      return true;
    }
  }
  return false;
}

// Scans an open tag (after its '<' and name) to its '>' and returns the
// position after it, or 0. https://spec.commonmark.org/0.31.2/#open-tag
size_t scan_open_tag_rest(const char* s, size_t q, size_t end) {
  for (;;) {
    size_t ws = q;
    q = skip_html_spaces(s, q, end);
    if (q >= end) return 0;
    if (s[q] == '>') return q + 1;
    if (s[q] == '/') return (q + 1 < end && s[q + 1] == '>') ? q + 2 : 0;
    if (q == ws) return 0;  // an attribute needs white space before it
    char c = s[q];
    if (!(is_ascii_letter(c) || c == '_' || c == ':')) return 0;
    ++q;
    while (q < end && (is_ascii_letter(s[q]) || is_digit(s[q]) || s[q] == '_' ||
                       s[q] == '.' || s[q] == ':' || s[q] == '-')) {
      ++q;
    }
    size_t after_name = q;
    q = skip_html_spaces(s, q, end);
    if (q >= end || s[q] != '=') {
      q = after_name;
      continue;
    }
    const size_t equals = q;
    q = skip_html_spaces(s, q + 1, end);
    if (q >= end) return 0;
    if (s[q] == '"' || s[q] == '\'') {
      const char quote = s[q];
      const void* close = std::memchr(s + q + 1, quote, end - q - 1);
      if (!close) return 0;
      q = static_cast<const char*>(close) - s + 1;
    } else {
      // An unquoted value: no quotes, '=', '<', '>', '`', controls or space.
      // U+0000 counts as the U+FFFD that stands for it (commonmark.js
      // replaces it before matching a line against its patterns), and
      // Unicode spaces just before the value may belong to it: the
      // pattern's white space after '=' gives them back when the value
      // needs them.
      size_t v = q;
      while (v > equals + 1 && static_cast<unsigned char>(s[v - 1]) > ' ') --v;
      q = v;
      while (q < end &&
             (static_cast<unsigned char>(s[q]) > ' ' || s[q] == '\0') &&
             std::memchr("\"'=<>`", s[q], 6) == nullptr) {
        ++q;
      }
      if (q == v) {
        // Nothing to take where the white space ends: a run of Unicode
        // spaces inside it is the value, and the rest separates.
        size_t e = v;
        while (e > equals + 1 && static_cast<unsigned char>(s[e - 1]) <= ' ') {
          --e;
        }
        if (e == equals + 1) return 0;
        q = e;
      }
    }
  }
}

// Returns whether a complete open or closing tag starts at `p` and only
// white space follows it. The spec excludes the raw text tag names here, but
// cmark and commonmark.js accept them (a lone "</pre>" line is an HTML
// block there), and rendering must agree with them.
bool is_condition_seven(const char* s, size_t p, size_t end) {
  size_t q = p + 1;
  const bool closing = q < end && s[q] == '/';
  if (closing) ++q;
  const size_t n = tag_name_length(s, q, end);
  if (n == 0) return false;
  q += n;
  if (closing) {
    q = skip_html_spaces(s, q, end);
    if (q >= end || s[q] != '>') return false;
    return skip_html_spaces(s, q + 1, end) == end;
  }
  q = scan_open_tag_rest(s, q, end);
  return q != 0 && skip_html_spaces(s, q, end) == end;
}

// Returns whether `needle` (lower case) occurs in `[p, end)`, ignoring case.
bool contains_ignore_case(const char* s, size_t p, size_t end,
                          const char* needle) {
  const size_t n = std::strlen(needle);
  while (end - p >= n) {
    const void* hit = std::memchr(s + p, needle[0], end - p - n + 1);
    if (!hit) return false;
    p = static_cast<const char*>(hit) - s;
    if (equals_ignore_case(s, p, end, needle, n)) return true;
    ++p;
  }
  return false;
}

}  // namespace

// Returns the byte length of the white space character at `q` as
// commonmark.js's HTML patterns see it (JavaScript's \s: ASCII white space
// and the Unicode space separators), or 0. Inside HTML tags cmark and the
// spec allow only ASCII white space; agreeing with commonmark.js keeps the
// rendering the same as the reference's.
size_t html_space_length(const char* s, size_t q, size_t end) {
  const unsigned char c = static_cast<unsigned char>(s[q]);
  if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 1;
  if (c < 0xC2 || end - q < 2) return 0;
  const unsigned char c1 = static_cast<unsigned char>(s[q + 1]);
  if (c == 0xC2) return c1 == 0xA0 ? 2 : 0;  // U+00A0
  if (end - q < 3) return 0;
  const unsigned char c2 = static_cast<unsigned char>(s[q + 2]);
  switch (c) {
    case 0xE1:  // U+1680
      return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
      if (c1 == 0x80) {
        return (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
      }
      return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    case 0xEF:  // U+FEFF
      return c1 == 0xBB && c2 == 0xBF ? 3 : 0;
    default:
      return 0;
  }
}

bool is_blank_line(const char* s, size_t p, size_t end) {
  return rest_is_blank(s, p, end);
}

size_t scan_thematic_break(const char* s, size_t p, size_t end,
                           size_t* fail_pos) {
  const char c = p < end ? s[p] : 0;
  if (c != '*' && c != '-' && c != '_') {
    *fail_pos = p;
    return 0;
  }
  size_t count = 0;
  size_t q = p;
  for (; q < end; ++q) {
    if (s[q] == c) {
      ++count;
    } else if (!is_space_or_tab(s[q])) {
      break;
    }
  }
  if (count >= kMinFence && q == end) return q - p;
  *fail_pos = q;
  return 0;
}

int scan_atx_heading_start(const char* s, size_t p, size_t end, size_t* after) {
  size_t q = p;
  while (q < end && s[q] == '#' && q - p < kMaxHeadingLevel + 1) ++q;
  const int level = static_cast<int>(q - p);
  if (level == 0 || level > kMaxHeadingLevel) return 0;
  if (q < end && !is_space_or_tab(s[q])) return 0;
  *after = q;
  return level;
}

size_t trim_atx_closing(const char* s, size_t p, size_t end) {
  while (end > p && is_space_or_tab(s[end - 1])) --end;
  size_t q = end;
  while (q > p && s[q - 1] == '#') --q;
  if (q == end) return end;
  // The closing run counts only when it is the whole content or follows
  // a space or tab.
  if (q == p) return p;
  if (!is_space_or_tab(s[q - 1])) return end;
  while (q > p && is_space_or_tab(s[q - 1])) --q;
  return q;
}

int scan_setext_underline(const char* s, size_t p, size_t end) {
  if (p >= end || (s[p] != '=' && s[p] != '-')) return 0;
  const char c = s[p];
  size_t q = p;
  while (q < end && s[q] == c) ++q;
  if (!rest_is_blank(s, q, end)) return 0;
  return c == '=' ? 1 : 2;
}

namespace {

// Returns whether a backtick follows `q` on the fence line the way
// commonmark.js looks for one: its pattern's `.` stops at U+2028 and U+2029
// (JavaScript line terminators), so a backtick after either of them does not
// keep the line from opening a fence. Agreeing keeps the rendering the same
// as the reference's. cmark-gfm, the judge of GFM, looks at the whole line.
bool info_has_backtick(const char* s, size_t q, size_t end, bool gfm) {
  for (; q < end; ++q) {
    if (s[q] == '`') return true;
    if (!gfm && s[q] == '\xE2' && end - q >= 3 && s[q + 1] == '\x80' &&
        (s[q + 2] == '\xA8' || s[q + 2] == '\xA9')) {
      return false;
    }
  }
  return false;
}

}  // namespace

size_t scan_open_fence(const char* s, size_t p, size_t end, bool gfm) {
  if (p >= end || (s[p] != '`' && s[p] != '~')) return 0;
  const char c = s[p];
  size_t q = p;
  while (q < end && s[q] == c) ++q;
  const size_t n = q - p;
  if (n < kMinFence) return 0;
  // The info string of a backtick fence may not contain a backtick.
  if (c == '`' && info_has_backtick(s, q, end, gfm)) return 0;
  return n;
}

size_t scan_close_fence(const char* s, size_t p, size_t end, char fence_char) {
  size_t q = p;
  while (q < end && s[q] == fence_char) ++q;
  const size_t n = q - p;
  if (n < kMinFence || !rest_is_blank(s, q, end)) return 0;
  return n;
}

int scan_html_block_start(const char* s, size_t p, size_t end,
                          bool allow_seven, bool current) {
  if (p + 1 >= end || s[p] != '<') return 0;
  const size_t q = p + 1;
  const char c = s[q];
  if (c == '!') {
    if (end - q >= 3 && s[q + 1] == '-' && s[q + 2] == '-') return 2;
    if (end - q >= 8 && std::memcmp(s + q + 1, "[CDATA[", 7) == 0) return 5;
    // A declaration: CommonMark 0.29 took "<!" and an uppercase letter
    // only ("<!DOCTYPE"); "<!doctype" became one later.
    if (q + 1 < end && (current ? is_ascii_letter(s[q + 1])
                                : s[q + 1] >= 'A' && s[q + 1] <= 'Z')) {
      return 4;
    }
    return 0;
  }
  if (c == '?') return 3;
  const size_t n = tag_name_length(s, q, end);
  if (n != 0 && (current ? name_in(s, q, n, kRawTextTags)
                          : name_in(s, q, n, kRawTextTags029))) {
    const size_t r = q + n;
    if (r == end || html_space_length(s, r, end) || s[r] == '>') return 1;
  }
  const size_t name_at = c == '/' ? q + 1 : q;
  const size_t m = tag_name_length(s, name_at, end);
  if (m != 0 && name_in(s, name_at, m, kBlockTags)) {
    const size_t r = name_at + m;
    if (r == end || html_space_length(s, r, end) || s[r] == '>' ||
        (s[r] == '/' && r + 1 < end && s[r + 1] == '>')) {
      return 6;
    }
  }
  if (allow_seven && is_condition_seven(s, p, end)) return 7;
  return 0;
}

bool scan_html_block_end(int type, const char* s, size_t p, size_t end,
                         bool textarea) {
  switch (type) {
    case 1:
      return contains_ignore_case(s, p, end, "</script>") ||
             contains_ignore_case(s, p, end, "</pre>") ||
             contains_ignore_case(s, p, end, "</style>") ||
             (textarea && contains_ignore_case(s, p, end, "</textarea>"));
    case 2:
      return contains_ignore_case(s, p, end, "-->");
    case 3:
      return contains_ignore_case(s, p, end, "?>");
    case 4:
      return std::memchr(s + p, '>', end - p) != nullptr;
    case 5:
      return contains_ignore_case(s, p, end, "]]>");
    default:
      return false;
  }
}

size_t scan_list_marker(const char* s, size_t p, size_t end,
                        bool interrupts_paragraph, ListMarker* out) {
  if (p >= end) return 0;
  size_t q = p;
  const char c = s[q];
  ListMarker m;
  if (c == '*' || c == '-' || c == '+') {
    ++q;
    m.marker = c;
  } else if (is_digit(c)) {
    uint32_t start = 0;
    int digits = 0;
    while (q < end && is_digit(s[q]) && digits < kMaxOrderedDigits) {
      start = start * 10 + static_cast<uint32_t>(s[q] - '0');
      ++q;
      ++digits;
    }
    if (q >= end || (s[q] != '.' && s[q] != ')')) return 0;
    // Only a list starting at 1 may interrupt a paragraph.
    if (interrupts_paragraph && start != 1) return 0;
    m.marker = s[q];
    m.start = start;
    ++q;
  } else {
    return 0;
  }
  if (q < end && !is_space_or_tab(s[q])) return 0;
  // An empty item cannot interrupt a paragraph; commonmark.js takes an item
  // of only form feeds and vertical tabs for empty here too.
  if (interrupts_paragraph) {
    size_t r = q;
    while (r < end && is_edge_space(s[r])) ++r;
    if (r == end) return 0;
  }
  m.length = q - p;
  *out = m;
  return m.length;
}

}  // namespace block_scan
}  // namespace tidymark
