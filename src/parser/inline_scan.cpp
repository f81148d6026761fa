#include "parser/inline_scan.h"

#include "parser/byte_block.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tidymark {
namespace inline_scan {
namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;

// A UTF-8 character takes at most four bytes.
constexpr uint32_t kMaxUtf8Length = 4;

// A URI autolink's scheme has 2 to 32 characters.
// https://spec.commonmark.org/0.31.2/#scheme
constexpr uint32_t kMinSchemeLength = 2;
constexpr uint32_t kMaxSchemeLength = 32;

// A domain label of an e-mail autolink has at most 63 characters.
// https://spec.commonmark.org/0.31.2/#email-address
constexpr uint32_t kMaxDomainLabelLength = 63;

constexpr std::array<bool, 256> make_email_local_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = is_ascii_alnum(static_cast<unsigned char>(c));
  for (unsigned char c : std::string_view(".!#$%&'*+/=?^_`{|}~-")) t[c] = true;
  return t;
}

// The characters of the local part of an e-mail autolink.
constexpr std::array<bool, 256> kEmailLocal = make_email_local_table();

bool is_email_local_char(unsigned char c) { return kEmailLocal[c]; }

// A bare destination ends at white space as commonmark.js reads it: space,
// tab, line feed, vertical tab, form feed or carriage return (other control
// characters are part of it there).
constexpr bool ends_bare_destination(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr std::array<bool, 256> make_bare_destination_stops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = ends_bare_destination(static_cast<unsigned char>(c));
  }
  for (unsigned char c : {'\\', '(', ')'}) t[c] = true;
  return t;
}

// The bytes at which the scan of a bare destination has to look closer;
// the others are passed over in a tight loop.
constexpr std::array<bool, 256> kBareDestinationStops =
    make_bare_destination_stops();

// Runs of plain bytes in destinations and labels are passed over a block
// at a time. The tests may flag a byte that needs no closer look; the byte
// loop after them decides.
constexpr uint32_t kBlock = byte_block::kSize;

// Returns the offset in p[0, kBlock) of the first byte that may stop a bare
// destination (a control character, a space, "\\", "(" or ")"), or kBlock.
uint32_t first_destination_stop(const char* p) {
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  const Block v = byte_block::load(p);
  return byte_block::first_set_lane(
      (Block)((v <= ' ') | (v == '\\') | ((Block)(v - '(') < 2)));
#else
  (void)p;
  return 0;
#endif
}

// Returns the offset in p[0, kBlock) of the first byte of a link label that
// is not one plain ASCII character ("[", "\\", "]" or a byte of a longer
// character), or kBlock.
uint32_t first_label_stop(const char* p) {
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  const Block v = byte_block::load(p);
  return byte_block::first_set_lane(
      (Block)((v >= 0x80) | ((Block)(v - '[') < 3)));
#else
  (void)p;
  return 0;
#endif
}

// An autolink has no ASCII control character or space; U+0000 stands for
// U+FFFD, and commonmark.js lets U+007F through.
bool ends_autolink(unsigned char c) { return c <= ' ' && c != 0; }

bool is_attribute_name_start(unsigned char c) {
  return is_ascii_alpha(c) || c == '_' || c == ':';
}

bool is_attribute_name_char(unsigned char c) {
  return is_ascii_alnum(c) || c == '_' || c == '.' || c == ':' || c == '-';
}

// Finds `needle` in s[from, end); returns the position after it or kNoMatch.
uint32_t find_after(const char* s, uint32_t from, uint32_t end,
                    std::string_view needle) {
  if (from >= end) return kNoMatch;
  std::string_view hay(s + from, end - from);
  size_t at = hay.find(needle);
  if (at == std::string_view::npos) return kNoMatch;
  return from + static_cast<uint32_t>(at + needle.size());
}

// Searches for the end of an HTML construct unless an earlier search already
// showed that the rest of the text has none; positions only grow, so one
// failed search answers every later one.
uint32_t find_end_memo(const char* s, uint32_t from, uint32_t end,
                       std::string_view needle, bool* none_ahead) {
  if (*none_ahead) return kNoMatch;
  uint32_t r = find_after(s, from, end, needle);
  if (r == kNoMatch) *none_ahead = true;
  return r;
}

uint32_t scan_tag_name(const char* s, uint32_t p, uint32_t end) {
  if (p >= end || !is_ascii_alpha(s[p])) return kNoMatch;
  ++p;
  while (p < end && (is_ascii_alnum(s[p]) || s[p] == '-')) ++p;
  return p;
}

// Skips the white space inside a tag: commonmark.js matches tags with
// JavaScript's \s, which also takes the vertical tab, form feed, carriage
// return and the Unicode space characters.
uint32_t skip_tag_space(const char* s, uint32_t p, uint32_t end) {
  while (p < end) {
    const uint32_t n = js_space_length(s, p, end);
    if (n == 0) break;
    p += n;
  }
  return p;
}

// Scans one attribute (name and optional value) at p; returns its end.
uint32_t scan_attribute(const char* s, uint32_t p, uint32_t end) {
  if (p >= end || !is_attribute_name_start(s[p])) return kNoMatch;
  ++p;
  while (p < end && is_attribute_name_char(s[p])) ++p;
  uint32_t name_end = p;
  uint32_t r = skip_tag_space(s, p, end);
  if (r >= end || s[r] != '=') return name_end;
  const uint32_t equals = r;
  r = skip_tag_space(s, r + 1, end);
  if (r >= end) return kNoMatch;
  unsigned char q = s[r];
  if (q == '"' || q == '\'') {
    const void* close = std::memchr(s + r + 1, q, end - r - 1);
    if (close == nullptr) return kNoMatch;
    return static_cast<uint32_t>(static_cast<const char*>(close) - s) + 1;
  }
  // No control character or space (U+0000 stands for U+FFFD). Unicode
  // spaces just before the value may belong to it: the pattern's white
  // space after '=' gives them back when the value needs them.
  while (r > equals + 1 && static_cast<unsigned char>(s[r - 1]) > ' ') --r;
  uint32_t v = r;
  while (v < end) {
    unsigned char c = s[v];
    if ((c <= ' ' && c != 0) || c == '"' || c == '\'' || c == '=' || c == '<' ||
        c == '>' || c == '`') {
      break;
    }
    ++v;
  }
  if (v > r) return v;
  // Nothing to take where the white space ends: a run of Unicode spaces
  // inside it is the value, and the rest separates.
  while (v > equals + 1 && static_cast<unsigned char>(s[v - 1]) <= ' ') --v;
  return v > equals + 1 ? v : kNoMatch;
}

uint32_t scan_open_tag(const char* s, uint32_t p, uint32_t end) {
  uint32_t q = scan_tag_name(s, p, end);
  if (q == kNoMatch) return kNoMatch;
  for (;;) {
    uint32_t r = skip_tag_space(s, q, end);
    if (r == q || r >= end || !is_attribute_name_start(s[r])) break;
    uint32_t a = scan_attribute(s, r, end);
    if (a == kNoMatch) return kNoMatch;
    q = a;
  }
  q = skip_tag_space(s, q, end);
  if (q < end && s[q] == '>') return q + 1;
  if (q + 1 < end && s[q] == '/' && s[q + 1] == '>') return q + 2;
  return kNoMatch;
}

bool starts_with(const char* s, uint32_t p, uint32_t end,
                 std::string_view what) {
  return end - p >= what.size() &&
         std::memcmp(s + p, what.data(), what.size()) == 0;
}

}  // namespace

void JoinedText::reset(std::string_view source, const LineSpan* lines,
                       size_t count) {
  source_ = source;
  lines_.clear();
  ends_.clear();
  hint_ = 0;
  identity_ = true;
  data_ = source.data();
  begin_ = end_ = 0;
  readable_end_ = source.size();
  if (count == 0) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    uint32_t e = lines[i].offset + lines[i].length;
    if (e >= source.size() || source[e] != '\n' ||
        lines[i + 1].offset != e + 1) {
      identity_ = false;
      break;
    }
  }
  if (identity_) {
    spans_ = lines;
    begin_ = lines[0].offset;
    end_ = lines[count - 1].offset + lines[count - 1].length;
    return;
  }
  spans_ = nullptr;
  copy_.clear();
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) copy_.push_back('\n');
    uint32_t start = static_cast<uint32_t>(copy_.size());
    lines_.push_back({start, lines[i].offset});
    copy_.append(source.data() + lines[i].offset, lines[i].length);
    ends_.push_back(static_cast<uint32_t>(copy_.size()));
  }
  begin_ = 0;
  end_ = static_cast<uint32_t>(copy_.size());
  // Bytes past the end that a block scan may read, as it may in the source.
  copy_.append(kReadAhead, '\0');
  data_ = copy_.data();
  readable_end_ = copy_.size();
}

void JoinedText::trim() {
  release_if_large(copy_);
  release_if_large(lines_);
  release_if_large(ends_);
}

size_t JoinedText::line_of(uint32_t pos) const {
  auto it = std::upper_bound(
      lines_.begin(), lines_.end(), pos,
      [](uint32_t p, const Line& line) { return p < line.start; });
  return it == lines_.begin() ? 0
                              : static_cast<size_t>(it - lines_.begin() - 1);
}

uint32_t JoinedText::line_end(size_t i) const {
  return identity_ ? spans_[i].offset + spans_[i].length : ends_[i];
}

uint32_t JoinedText::mapped_to_source(uint32_t pos) const {
  // Events are mostly made in text order: try the line of the last call
  // and the next one before searching.
  size_t i = hint_;
  if (!(i < lines_.size() && lines_[i].start <= pos && pos <= ends_[i])) {
    i = (i + 1 < lines_.size() && lines_[i + 1].start <= pos &&
         pos <= ends_[i + 1])
            ? i + 1
            : line_of(pos);
    hint_ = i;
  }
  return lines_[i].offset + (pos - lines_[i].start);
}

std::string_view JoinedText::spelling(uint32_t from, uint32_t to,
                                      Document& doc) const {
  if (identity_) return source_.substr(from, to - from);
  uint32_t a = to_source(from);
  uint32_t b = to_source(to);
  if (b >= a && b - a == to - from &&
      std::memcmp(source_.data() + a, data_ + from, to - from) == 0) {
    return source_.substr(a, to - from);
  }
  doc.strings.emplace_back(data_ + from, to - from);
  return doc.strings.back();
}

uint32_t js_space_length(const char* s, uint32_t p, uint32_t end) {
  const unsigned char c = s[p];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0xC2) return 0;
  uint32_t len;
  const uint32_t cp = decode_forward(s, p, end, &len);
  return is_js_space(cp) ? len : 0;
}

// Inside link and definition syntax commonmark.js, the reference by which a
// formatted document is judged, takes only spaces and one line ending as
// white space: a tab there ends the construct (`[a]:\t/u` is a paragraph).
uint32_t skip_spnl(const char* s, uint32_t p, uint32_t end, bool tabs) {
  while (p < end && (s[p] == ' ' || (tabs && s[p] == '\t'))) ++p;
  if (p < end && s[p] == '\n') {
    ++p;
    while (p < end && (s[p] == ' ' || (tabs && s[p] == '\t'))) ++p;
  }
  return p;
}

bool at_line_end(const char* s, uint32_t p, uint32_t end, uint32_t* line_end,
                 bool tabs) {
  while (p < end && (s[p] == ' ' || (tabs && s[p] == '\t'))) ++p;
  if (p < end && s[p] != '\n') return false;
  *line_end = p;
  return true;
}

uint32_t scan_link_label(const char* s, uint32_t p, uint32_t end, Label* out) {
  uint32_t q = p + 1;
  uint32_t chars = 0;
  while (q < end) {
    while (end - q >= kBlock) {
      // Each plain ASCII byte is one UTF-16 unit.
      const uint32_t skip = first_label_stop(s + q);
      q += skip;
      chars += skip;
      if (chars > kMaxLabelChars) return kNoMatch;
      if (skip < kBlock) break;
    }
    if (q >= end) break;
    unsigned char c = s[q];
    if (c == ']') {
      out->from = p + 1;
      out->to = q;
      return q + 1;
    }
    if (c == '[') return kNoMatch;
    if (c == '\\' && q + 1 < end && is_ascii_punct(s[q + 1])) {
      q += 2;
      chars += 2;
    } else {
      chars += utf16_units(c);
      ++q;
    }
    if (chars > kMaxLabelChars) return kNoMatch;
  }
  return kNoMatch;
}

uint32_t scan_link_destination(const char* s, uint32_t p, uint32_t end,
                               Part* out, bool gfm) {
  if (p < end && s[p] == '<') {
    for (uint32_t q = p + 1; q < end;) {
      unsigned char c = s[q];
      if (c == '>') {
        *out = {p + 1, q, '<'};
        return q + 1;
      }
      if (c == '<' || c == '\n') return kNoMatch;
      // commonmark.js matches a backslash here with "\\.", whose "." takes
      // no U+2028 or U+2029: with a backslash before one, "<...>" is no
      // destination.
      if (c == '\\' && end - q >= 4 &&
          static_cast<unsigned char>(s[q + 1]) == 0xE2 &&
          static_cast<unsigned char>(s[q + 2]) == 0x80 &&
          (static_cast<unsigned char>(s[q + 3]) == 0xA8 ||
           static_cast<unsigned char>(s[q + 3]) == 0xA9)) {
        return kNoMatch;
      }
      q += (c == '\\' && q + 1 < end && is_ascii_punct(s[q + 1])) ? 2 : 1;
    }
    return kNoMatch;
  }
  uint32_t q = p;
  int depth = 0;
  while (q < end) {
    while (end - q >= kBlock) {
      const uint32_t skip = first_destination_stop(s + q);
      q += skip;
      if (skip < kBlock) break;
    }
    while (q < end &&
           !kBareDestinationStops[static_cast<unsigned char>(s[q])]) {
      ++q;
    }
    if (q >= end) break;
    unsigned char c = s[q];
    if (c == '\\' && q + 1 < end && is_ascii_punct(s[q + 1])) {
      q += 2;
      continue;
    }
    if (c == '(') {
      if (++depth > kMaxDestinationParens) return kNoMatch;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    } else if (ends_bare_destination(c)) {
      break;
    }
    ++q;
  }
  // cmark-gfm 0.29 ends a bare destination at white space with its
  // parentheses still open ("[a](( )" links to "(").
  if (depth != 0 && !gfm) return kNoMatch;
  *out = {p, q, 0};
  return q;
}

uint32_t scan_link_title(const char* s, uint32_t p, uint32_t end, Part* out,
                         bool gfm) {
  if (p >= end) return kNoMatch;
  unsigned char open = s[p];
  unsigned char close;
  if (open == '"' || open == '\'') {
    close = open;
  } else if (open == '(') {
    close = ')';
  } else {
    return kNoMatch;
  }
  if (gfm) {
    // cmark-gfm 0.29 takes the longest match of a title in which a
    // backslash may also be text: a delimiter with a backslash before it
    // may close the title or go on inside it ('"a\"' is titled "a\",
    // '"a\" b"' is 'a" b'); one without ends it.
    uint32_t closed = kNoMatch;
    for (uint32_t q = p + 1; q < end; ++q) {
      const unsigned char c = s[q];
      if (c != close && !(open == '(' && c == '(')) continue;
      const bool after_backslash = q > p + 1 && s[q - 1] == '\\';
      if (c == close) closed = q;
      if (!after_backslash) break;
    }
    if (closed == kNoMatch) return kNoMatch;
    *out = {p + 1, closed, static_cast<char>(open)};
    return closed + 1;
  }
  for (uint32_t q = p + 1; q < end;) {
    unsigned char c = s[q];
    if (c == '\\' && q + 1 < end && is_ascii_punct(s[q + 1])) {
      q += 2;
      continue;
    }
    if (c == close) {
      *out = {p + 1, q, static_cast<char>(open)};
      return q + 1;
    }
    if (open == '(' && c == '(') return kNoMatch;
    ++q;
  }
  return kNoMatch;
}

uint32_t scan_autolink(const char* s, uint32_t p, uint32_t end,
                       LinkKind* kind) {
  uint32_t q = p + 1;
  if (q < end && is_ascii_alpha(s[q])) {
    uint32_t r = q + 1;
    while (r < end && (is_ascii_alnum(s[r]) || s[r] == '+' || s[r] == '.' ||
                       s[r] == '-')) {
      ++r;
    }
    uint32_t scheme = r - q;
    if (r < end && s[r] == ':' && scheme >= kMinSchemeLength &&
        scheme <= kMaxSchemeLength) {
      for (++r; r < end; ++r) {
        unsigned char c = s[r];
        if (c == '>') {
          *kind = LinkKind::Uri;
          return r + 1;
        }
        if (ends_autolink(c) || c == '<') break;
      }
    }
  }
  while (q < end && is_email_local_char(s[q])) ++q;
  if (q == p + 1 || q >= end || s[q] != '@') return kNoMatch;
  ++q;
  for (;;) {
    uint32_t r = q;
    while (r < end && (is_ascii_alnum(s[r]) || s[r] == '-')) ++r;
    if (r == q || r - q > kMaxDomainLabelLength || s[q] == '-' ||
        s[r - 1] == '-' || r >= end) {
      return kNoMatch;
    }
    if (s[r] == '>') {
      *kind = LinkKind::Email;
      return r + 1;
    }
    if (s[r] != '.') return kNoMatch;
    q = r + 1;
  }
}

uint32_t scan_inline_html(const char* s, uint32_t p, uint32_t end,
                          HtmlMemo* memo, bool cmark_029) {
  uint32_t q = p + 1;
  if (q >= end) return kNoMatch;
  unsigned char c = s[q];
  if (is_ascii_alpha(c)) return scan_open_tag(s, q, end);
  if (c == '/') {
    uint32_t r = scan_tag_name(s, q + 1, end);
    if (r == kNoMatch) return kNoMatch;
    r = skip_tag_space(s, r, end);
    return (r < end && s[r] == '>') ? r + 1 : kNoMatch;
  }
  if (c == '?') return find_end_memo(s, q + 1, end, "?>", &memo->no_pi_end);
  if (c != '!') return kNoMatch;
  // https://spec.commonmark.org/0.31.2/#html-comment: "<!-->" and "<!--->"
  // are complete comments.
  if (cmark_029 && starts_with(s, p, end, "<!--")) {
    // "<!---->", or text that starts with neither ">" nor "->" and whose
    // first "--" is that of the closing "-->". The next "--" is found once
    // for every comment after it, which keeps "<!--" * n linear.
    uint32_t r = p + 4;
    if (starts_with(s, r, end, "-->")) return r + 3;
    if (r < end && s[r] == '>') return kNoMatch;
    if (starts_with(s, r, end, "->")) return kNoMatch;
    if (!memo->double_dash_known || (memo->double_dash != kNoMatch &&
                                     memo->double_dash < r)) {
      const std::string_view rest(s + r, end - r);
      const size_t at = rest.find("--");
      memo->double_dash = at == std::string_view::npos
                              ? kNoMatch
                              : r + static_cast<uint32_t>(at);
      memo->double_dash_known = true;
    }
    const uint32_t dash = memo->double_dash;
    if (dash == kNoMatch) return kNoMatch;
    return dash + 2 < end && s[dash + 2] == '>' ? dash + 3 : kNoMatch;
  }
  if (starts_with(s, p, end, "<!--")) {
    uint32_t r = p + 4;
    if (r < end && s[r] == '>') return r + 1;
    if (starts_with(s, r, end, "->")) return r + 2;
    return find_end_memo(s, r, end, "-->", &memo->no_comment_end);
  }
  if (starts_with(s, p, end, "<![CDATA[")) {
    return find_end_memo(s, p + 9, end, "]]>", &memo->no_cdata_end);
  }
  if (cmark_029) {
    // A CommonMark 0.29 declaration: upper-case letters, then white space
    // ("<!doctype html>" and "<!W>" are text there).
    uint32_t r = q + 1;
    while (r < end && s[r] >= 'A' && s[r] <= 'Z') ++r;
    if (r == q + 1 || r >= end ||
        !(s[r] == ' ' || (s[r] >= '\t' && s[r] <= '\r'))) {
      return kNoMatch;
    }
    return find_end_memo(s, r + 1, end, ">", &memo->no_declaration_end);
  }
  if (q + 1 < end && is_ascii_alpha(s[q + 1])) {
    return find_end_memo(s, q + 2, end, ">", &memo->no_declaration_end);
  }
  return kNoMatch;
}

uint32_t decode_forward(const char* s, uint32_t p, uint32_t end,
                        uint32_t* length) {
  uint32_t unused;
  uint32_t& len = length != nullptr ? *length : unused;
  len = 1;
  unsigned char c = s[p];
  if (c < 0x80) return c == 0 ? kReplacementChar : c;
  uint32_t need;
  uint32_t cp;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return kReplacementChar;
  }
  if (end - p <= need) return kReplacementChar;
  for (uint32_t i = 1; i <= need; ++i) {
    unsigned char d = s[p + i];
    if ((d & 0xC0) != 0x80) return kReplacementChar;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return kReplacementChar;
  }
  len = need + 1;
  return cp;
}

uint32_t decode_backward(const char* s, uint32_t p, uint32_t begin) {
  uint32_t q = p - 1;
  while (q > begin && p - q < kMaxUtf8Length &&
         (static_cast<unsigned char>(s[q]) & 0xC0) == 0x80) {
    --q;
  }
  uint32_t len;
  uint32_t cp = decode_forward(s, q, p, &len);
  return len == p - q ? cp : kReplacementChar;
}

}  // namespace inline_scan
}  // namespace tidymark
