// What a line may begin with, and the backslash escapes the formatter adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tidymark {

/// Returns whether a paragraph line that the formatter begins with `word`
/// could be read as the start of another block or as a setext underline.
bool can_open_block(std::string_view word);

/// Returns whether `line`, a whole line that a paragraph goes on with
/// inside its container, would instead begin another block there or
/// underline the paragraph into a heading. Cut short past its first word,
/// the line answers yes wherever the whole line does.
bool interrupts_paragraph(std::string_view line);

/// Returns whether a paragraph line after the first that the formatter
/// begins with `word` could be a GFM table's delimiter row ("|", ":-",
/// "-:|"), which would make the line above it a table's header.
bool can_begin_delimiter_row(std::string_view word);

/// Returns whether a paragraph line after the first that begins with
/// `text` (a word or the whole line) would be a GFM footnote definition
/// ("[^label]:"), which interrupts a paragraph.
bool can_begin_footnote_definition(std::string_view text);

/// Returns whether `line`, a whole paragraph line after the first, could be
/// a GFM table's delimiter row: made only of "|", ":", "-" and white space,
/// with a "-". Cut short, the line answers yes wherever the whole line does.
bool may_be_delimiter_row(std::string_view line);

/// Returns whether `line`, a whole paragraph line after the first, would
/// begin another block or underline the paragraph there: in GFM a table's
/// delimiter row or a footnote definition too.
bool line_interrupts_paragraph(std::string_view line, bool gfm);

/// Returns whether a paragraph whose first line begins with `word` could be
/// read as another block (after the link reference definitions that stood
/// before it in the source are gone).
bool can_open_block_at_start(std::string_view word);

/// Returns whether a line made of `word` alone opens an HTML block where a
/// paragraph begins (a lone complete tag included, which cannot interrupt
/// one).
bool opens_html_block_alone(std::string_view word);

/// Returns whether `word` is made only of characters outside ASCII that
/// JavaScript's trim() removes (no-break and other Unicode spaces, U+FEFF),
/// which the reference implementation strips from a paragraph's ends.
bool is_trimmed_space_word(std::string_view word);

/// Returns whether `word` is made only of characters that raw HTML reads
/// as white space (JavaScript's \s, which takes vertical tabs and Unicode
/// spaces), so that a tag with it after it still stands alone on a line.
bool is_tag_space_word(std::string_view word);

/// Returns the character of a word made only of "*", "-" or "_" (which a
/// line of such words would turn into a thematic break), else 0.
char rule_character(std::string_view word);

/// Appends `word`, which can_open_block accepts and whose first
/// `literal` bytes are literal text, with backslashes that keep it plain
/// text (only those bytes are escaped); `gfm` when "~" runs are delimiters.
void append_escaped_line_start(std::string& out, std::string_view word,
                               size_t literal, bool gfm);

/// Returns whether a word ending in `text` ends in a backslash that is not
/// itself escaped (a line break after it would be a hard break).
bool ends_in_open_backslash(std::string_view text);

/// Returns the length of the shortest backtick string that does not occur
/// as a run in `content`.
size_t code_span_fence(std::string_view content);

/// Returns the set of backtick run lengths (1 to 64) in `text` as bits;
/// with `skip_escaped`, backticks escaped by a backslash are not counted.
uint64_t backtick_runs(std::string_view text, bool skip_escaped = false);

/// Appends the text of an autolink as link text that renders the same;
/// backticks become references when `quote_backticks`.
void append_autolink_text(std::string& out, std::string_view text,
                          bool quote_backticks);
/// Appends the destination of an autolink in the inline link form.
void append_autolink_destination(std::string& out, std::string_view dest,
                                 bool quote_backticks);
/// Appends a link destination as it was spelled, with its backticks
/// escaped (and, for the angle form `in_angles`, its bare "<" too).
void append_link_destination(std::string& out, std::string_view raw,
                             bool quote_backticks, bool in_angles);
/// Appends a link title as it was spelled between `delim` characters,
/// rewritten for double quotes; line endings become character references.
/// With `gfm`, a backslash that would end it is written as a reference.
void append_link_title(std::string& out, std::string_view raw, char delim,
                       bool quote_backticks, bool gfm = false);

/// Returns whether `c` is one of the ASCII white space characters that
/// separate words (space, tab, line feed, carriage return, form feed).
inline bool is_word_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace tidymark
