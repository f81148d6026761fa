// Line scanners for the block parser: each looks at one line of the source
// from a position up to the line's end (line ending excluded) and says
// whether a block construct starts or ends there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tidymark {
namespace block_scan {

/// Returns whether `c` is a space or a tab.
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

/// Returns whether `c` is white space trimmed from the ends of a paragraph,
/// a heading or an info string: a space, tab, form feed or vertical tab.
/// commonmark.js trims these with JavaScript's trim(), which also takes the
/// Unicode spaces; those stay text, as CommonMark reads them (a formatter
/// that keeps them in place keeps both readings).
inline bool is_edge_space(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

/// Returns the byte length of the character at `q` when it is white space
/// inside an HTML tag as commonmark.js reads it (JavaScript's \s), else 0.
size_t html_space_length(const char* s, size_t q, size_t end);

/// Returns whether a block other than a paragraph can start with `c` (a
/// quote, heading, fence, HTML block, setext underline, break or list
/// marker); most lines begin otherwise, and their scans are skipped.
inline bool can_start_block(char c) {
  switch (c) {
    case '>':
    case '#':
    case '`':
    case '~':
    case '<':
    case '=':
    case '-':
    case '*':
    case '_':
    case '+':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

/// Returns whether `[p, end)` holds only spaces and tabs.
bool is_blank_line(const char* s, size_t p, size_t end);

/// Returns the length of a thematic break starting at `p`, or 0; on failure
/// sets `*fail_pos` to where the scan stopped so the caller need not rescan.
size_t scan_thematic_break(const char* s, size_t p, size_t end,
                           size_t* fail_pos);

/// Returns the level of an ATX heading opening at `p` (0 when none) and sets
/// `*after` to the position after the opening hashes.
int scan_atx_heading_start(const char* s, size_t p, size_t end, size_t* after);

/// Trims the closing sequence and trailing white space off ATX heading
/// content `[p, end)` and returns the new end.
size_t trim_atx_closing(const char* s, size_t p, size_t end);

/// Returns 1 for a `=` setext underline at `p`, 2 for `-`, else 0.
int scan_setext_underline(const char* s, size_t p, size_t end);

/// Returns the fence length of an opening code fence at `p`, or 0; with
/// `gfm`, as cmark-gfm reads the info string.
size_t scan_open_fence(const char* s, size_t p, size_t end, bool gfm);

/// Returns the fence length of a closing fence of `fence_char` at `p`, or 0.
size_t scan_close_fence(const char* s, size_t p, size_t end, char fence_char);

/// Returns the HTML block start condition (1-7) met at `p`, or 0; condition
/// 7 only when `allow_seven` (it cannot interrupt a paragraph); without
/// `current`, as in CommonMark 0.29, "<textarea" is no condition 1 and
/// condition 4 wants an uppercase letter after "<!".
int scan_html_block_start(const char* s, size_t p, size_t end,
                          bool allow_seven, bool current = true);

/// Returns whether the line `[p, end)` meets the end condition of an HTML
/// block of start condition `type` (1-5); without `textarea`, "</textarea>"
/// ends none.
bool scan_html_block_end(int type, const char* s, size_t p, size_t end,
                         bool textarea = true);

/// What a list marker says about its item.
struct ListMarker {
  char marker = 0;     // '-', '+', '*' for bullets; '.' or ')' for ordered
  uint32_t start = 0;  // start number of an ordered item
  size_t length = 0;   // bytes of the marker
};

/// Parses a list marker at `p` into `*out` and returns its length, or 0;
/// `interrupts_paragraph` applies the stricter rules for that case.
size_t scan_list_marker(const char* s, size_t p, size_t end,
                        bool interrupts_paragraph, ListMarker* out);

}  // namespace block_scan
}  // namespace tidymark
