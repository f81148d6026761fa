// Pieces shared by the inline parser and the reference definition parser:
// the joined text of a paragraph's lines with its map back to the source,
// character classes, and the scanners for link parts, autolinks and raw
// HTML. Scanners take a position in the joined text and return the position
// just past what they matched, or kNoMatch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/events.h"
#include "parser/inlines.h"

namespace tidymark {
namespace inline_scan {

/// Caps what a per-thread buffer keeps between paragraphs and calls. Kept
/// buffers save the allocation and the page faults of fresh memory on every
/// paragraph; 4 MiB covers a paragraph of some 170,000 nodes, far beyond
/// real ones. A larger paragraph's buffers are freed once it is parsed, so
/// that they are not still held while the rest of the document is parsed
/// and formatted (where a paragraph of a million short lines would double
/// the memory of the call), nor for the life of the thread; freeing them
/// costs little beside the work of parsing so much.
inline constexpr size_t kMaxRetainedBytes = size_t{4} << 20;

/// Frees `v` when its capacity passes kMaxRetainedBytes.
template <typename Vector>
void release_if_large(Vector& v) {
  if (v.capacity() * sizeof(v[0]) > kMaxRetainedBytes) Vector().swap(v);
}

/// Is how many bytes past its end a joined copy holds, for scans that read
/// a block of bytes at a time.
inline constexpr size_t kReadAhead = 16;

/// Marks a failed scan; every successful scan ends after its first byte.
inline constexpr uint32_t kNoMatch = 0;

/// Caps a link label at 999 characters between its brackets, as CommonMark
/// states; counted in UTF-16 units, as commonmark.js counts them.
inline constexpr uint32_t kMaxLabelChars = 999;

/// Returns how many UTF-16 units the UTF-8 byte `c` adds: 1 for the first
/// byte of a character (2 for one beyond U+FFFF), 0 for the others.
inline constexpr uint32_t utf16_units(unsigned char c) {
  return (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
}

/// Caps the parenthesis nesting of a bare destination; cmark and
/// commonmark.js use 32, which also keeps "[a](b" * n linear.
inline constexpr int kMaxDestinationParens = 32;

/// Returns whether `c` is one of the ASCII punctuation characters.
inline constexpr bool is_ascii_punct(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
         (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

/// Returns whether `c` is an ASCII letter.
inline constexpr bool is_ascii_alpha(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

/// Returns whether `c` is an ASCII digit.
inline constexpr bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

/// Returns whether `c` is an ASCII letter or digit.
inline constexpr bool is_ascii_alnum(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}

/// Returns whether `cp` is white space to JavaScript's \s, which
/// commonmark.js uses where CommonMark speaks of Unicode white space: Zs,
/// tab, line feed, vertical tab, form feed, carriage return, U+2028, U+2029
/// and U+FEFF.
inline bool is_js_space(uint32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  switch (cp) {
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

/// The content lines of one paragraph or heading as one text: the source
/// itself when the lines follow each other separated by "\n", otherwise a
/// copy joined by "\n" with a map back to source offsets.
class JoinedText {
 public:
  /// Sets the text up for `lines` of `source`.
  void reset(std::string_view source, const LineSpan* lines, size_t count);
  /// Frees the buffers when a large paragraph left them big.
  void trim();

  /// Returns the source the lines are ranges of.
  std::string_view source() const { return source_; }
  /// Returns the bytes; positions from begin() to end() index into it.
  const char* data() const { return data_; }
  /// Returns the position of the first content byte.
  uint32_t begin() const { return begin_; }
  /// Returns the position just past the last content byte.
  uint32_t end() const { return end_; }
  /// Returns the position up to which bytes may be read, at least end():
  /// a scan may look at a block of bytes past end() when it ignores them.
  size_t readable_end() const { return readable_end_; }
  /// Returns the source offset of a position (a line's end maps to the
  /// offset of its line ending).
  uint32_t to_source(uint32_t pos) const {
    return identity_ ? pos : mapped_to_source(pos);
  }
  /// Returns the raw spelling of [from, to) as a view of the source when it
  /// is contiguous there, else as a copy kept in `doc.strings`.
  std::string_view spelling(uint32_t from, uint32_t to, Document& doc) const;
  /// Returns the position of the end of line `i`.
  uint32_t line_end(size_t i) const;

 private:
  struct Line {
    uint32_t start;   // position in the joined text
    uint32_t offset;  // source offset
  };
  uint32_t mapped_to_source(uint32_t pos) const;
  size_t line_of(uint32_t pos) const;

  std::string_view source_;
  // Lines that follow each other in the source are the text as they are:
  // no copy and no map, only the spans as given.
  const LineSpan* spans_ = nullptr;
  const char* data_ = nullptr;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
  size_t readable_end_ = 0;
  bool identity_ = true;
  std::string copy_;
  std::vector<Line> lines_;
  std::vector<uint32_t> ends_;
  mutable size_t hint_ = 0;  // the line of the last to_source call
};

/// Returns the byte length of the JavaScript white space character at s[p],
/// or 0.
uint32_t js_space_length(const char* s, uint32_t p, uint32_t end);

/// Skips spaces, at most one line ending and the spaces after it: the white
/// space allowed inside link and definition syntax. With `tabs`, tabs count
/// as spaces, as cmark (GitHub's renderer) reads that syntax.
uint32_t skip_spnl(const char* s, uint32_t p, uint32_t end, bool tabs = false);
/// Returns whether only spaces (with `tabs`, and tabs) stand between p and
/// the end of its line.
bool at_line_end(const char* s, uint32_t p, uint32_t end, uint32_t* line_end,
                 bool tabs = false);

/// Where a link label was found.
struct Label {
  uint32_t from = 0;  // just after "["
  uint32_t to = 0;    // at "]"
};

/// Scans a link label at s[p] == '['; the result is the position after "]".
uint32_t scan_link_label(const char* s, uint32_t p, uint32_t end, Label* out);

/// Where a destination or title was found.
struct Part {
  uint32_t from = 0;
  uint32_t to = 0;
  char delim = 0;
};

/// Scans a link destination at `p` ("<...>" or bare, possibly empty); with
/// `gfm`, a bare one as cmark-gfm 0.29 reads it.
uint32_t scan_link_destination(const char* s, uint32_t p, uint32_t end,
                               Part* out, bool gfm);

/// Scans a link title at `p` ('"', '\'' or '(' delimited); with `gfm`, as
/// GitHub's renderer (CommonMark 0.29) scans it.
uint32_t scan_link_title(const char* s, uint32_t p, uint32_t end, Part* out,
                         bool gfm = false);

/// Scans a URI or e-mail autolink at s[p] == '<'.
uint32_t scan_autolink(const char* s, uint32_t p, uint32_t end, LinkKind* kind);

/// Remembers which raw HTML endings are known to be absent from the rest of
/// the text, so that "<!--" * n stays linear.
struct HtmlMemo {
  bool no_comment_end = false;      // no "-->" ahead
  bool no_pi_end = false;           // no "?>" ahead
  bool no_declaration_end = false;  // no ">" ahead
  bool no_cdata_end = false;        // no "]]>" ahead
  // CommonMark 0.29 comments: where the next "--" is (kNoMatch: none
  // ahead), once looked for.
  bool double_dash_known = false;
  uint32_t double_dash = 0;
};

/// Scans raw inline HTML at s[p] == '<'; with `cmark_029`, comments and
/// declarations follow CommonMark 0.29 (as GitHub's renderer does): a
/// comment's text neither starts with ">" or "->" nor holds "--" nor ends
/// with "-", and a declaration's name is upper-case letters followed by
/// white space.
uint32_t scan_inline_html(const char* s, uint32_t p, uint32_t end,
                          HtmlMemo* memo, bool cmark_029 = false);

/// Decodes the UTF-8 character at s[p] (U+FFFD for bad bytes and U+0000)
/// and stores its byte length (1 for a bad byte) in `length` when given.
uint32_t decode_forward(const char* s, uint32_t p, uint32_t end,
                        uint32_t* length = nullptr);

/// Decodes the UTF-8 character that ends just before s[p].
uint32_t decode_backward(const char* s, uint32_t p, uint32_t begin);

}  // namespace inline_scan
}  // namespace tidymark
