// Scanners for the GitHub Flavored Markdown constructs (Flavor::Gfm): table
// rows and delimiter rows, task list boxes, footnote definition labels, and
// the autolink literals. They follow what GitHub's renderer (cmark-gfm)
// accepts, quirks included, since that is what a GFM document means.
#pragma once

#include <cstdint>
#include <vector>

#include "parser/events.h"

namespace tidymark {
namespace gfm_scan {

/// cmark-gfm counts a row's cells in 16 bits and gives up on a row with
/// more; such a line is no row.
inline constexpr uint32_t kMaxTableColumns = 0xFFFF;

/// One cell of a table row: its text, trimmed, as a source range.
struct CellSpan {
  uint32_t from;
  uint32_t to;
};

/// Returns the cell count of the table row in s[p, end) (one line, line
/// ending excluded), 0 when it is no row; with `cells`, stores the cells.
/// Cells are separated by "|" that is not written "\|". With `padded`,
/// white space the span does not hold stands before it, so a "|" that
/// begins the span ends a first, empty cell.
uint32_t scan_table_row(const char* s, uint32_t p, uint32_t end,
                        std::vector<CellSpan>* cells, bool padded = false);

/// Returns the column count of the delimiter row in s[p, end) (cells of
/// dashes with optional colons), 0 when it is none, appending each column's
/// alignment to `aligns` on success.
uint32_t scan_delimiter_row(const char* s, uint32_t p, uint32_t end,
                            std::vector<TableAlign>* aligns);

/// Returns whether the line s[line_start, line_end) begins, from its very
/// start, with a list marker and a task box ("[ ]", "[x]" or "[X]")
/// followed by white space, as cmark-gfm tests it (so not inside a block
/// quote); `*checked` tells whether the line holds "[x]" or "[X]" anywhere
/// and `*box`, when given, where the box's "[" is.
bool scan_task_line(const char* s, uint32_t line_start, uint32_t line_end,
                    bool* checked, uint32_t* box = nullptr);

/// Returns the length of "[^label]:" and the spaces and tabs after it at
/// `p` (0 when there is none) and sets `*label_end` to the label's end.
uint32_t scan_footnote_definition(const char* s, uint32_t p, uint32_t end,
                                  uint32_t* label_end);

/// Returns whether cmark-gfm counts `cp` as punctuation: ASCII punctuation
/// or, beyond ASCII, the P* categories of its own Unicode database.
bool is_punctuation(uint32_t cp);

/// Returns whether cmark-gfm counts `cp` as white space: Zs, tab, line feed,
/// form feed and carriage return (not the vertical tab).
bool is_space(uint32_t cp);

/// Returns the end of a "www." autolink literal at s[p] == 'w' in s[begin,
/// end), or 0 (the caller has checked what stands before it).
uint32_t scan_www_literal(const char* s, uint32_t p, uint32_t end);

/// Returns the end of an http://, https:// or ftp:// autolink literal whose
/// ":" is at s[p], or 0, and sets `*start` to where its scheme begins (not
/// before `floor`).
uint32_t scan_url_literal(const char* s, uint32_t p, uint32_t end,
                          uint32_t floor, uint32_t* start);

/// Finds the first e-mail autolink literal in s[p, end); returns whether
/// there is one and sets [*from, *to) to it, `*protocol` to whether it is
/// written with "mailto:" or "xmpp:".
bool find_email_literal(const char* s, uint32_t p, uint32_t end,
                        uint32_t* from, uint32_t* to, bool* protocol);

}  // namespace gfm_scan
}  // namespace tidymark
