// The inline content of one paragraph or heading: words and the separators
// between them, built from the parse events and laid out into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/line_writer.h"
#include "parser/events.h"
#include "parser/inlines.h"
#include "formatter/settings.h"

namespace tidymark {

/// Returns whether `kind` is a GFM autolink literal: written exactly as in
/// the source, with no link syntax of its own.
inline bool is_autolink_literal(LinkKind kind) {
  switch (kind) {
    case LinkKind::WwwLiteral:
    case LinkKind::UrlLiteral:
    case LinkKind::EmailLiteral:
      return true;
    case LinkKind::Inline:
    case LinkKind::Full:
    case LinkKind::Collapsed:
    case LinkKind::Shortcut:
    case LinkKind::Uri:
    case LinkKind::Email:
      return false;
  }
  return false;
}

/// Turns the inline events of one block into words and separators in the
/// canonical inline style, then lays them out as a paragraph or a heading.
/// Its buffers are reused from block to block.
class InlineWriter {
 public:
  /// Collects the words of events [begin, end) of `doc`, parsed from
  /// `source`, replacing what an earlier call collected.
  void build(std::string_view source, const Document& doc, size_t begin,
             size_t end);
  /// Collects the words again, writing every emphasis delimiter in the
  /// source's character (with `source_markers`) and, with
  /// `escape_brackets`, every literal bracket and every "<" that could
  /// open raw HTML escaped, without it every autolink in its angle form
  /// (the ladder's fallbacks).
  void build_literal(std::string_view source, const Document& doc,
                     size_t begin, size_t end, bool escape_brackets,
                     bool source_markers = true);
  /// Lays out lines for documents read in `flavor` (GFM adds the lines
  /// that would turn a paragraph into a table).
  void set_flavor(Flavor flavor) { gfm_ = flavor == Flavor::Gfm; }
  /// Makes the layout escape a task box ("[ ]", "[x]", "[X]") that the
  /// words begin with: for a paragraph on the marker line of an item that
  /// is no task (GitHub read the box as text where the marker did not
  /// begin the line; the written line may begin with it).
  void set_box_is_text(bool on) { box_is_text_ = on; }
  /// Makes the layout escape a task box that follows a first word GitHub
  /// takes for a list marker: for a paragraph that begins a line of an item
  /// (not its marker line), where GitHub still looks for a box.
  void set_item_line(bool on) { item_line_ = on; }
  /// Makes the next builds collect the words of a table cell (written on
  /// one line, with no block verification behind them).
  void set_in_cell(bool on) { in_cell_ = on; }
  /// Makes the layout keep the first line from holding a literal "[x]" or
  /// "[X]": for a paragraph on the marker line of an unchecked task item,
  /// which GitHub checks wherever the line holds one.
  void set_unchecked_box_line(bool on) { unchecked_box_line_ = on; }
  /// Makes the builds escape a ":" right after a footnote reference that
  /// the words begin with: for a GFM paragraph, which begins so only where
  /// a task box or definitions stood before it, and whose first line would
  /// then open a footnote definition ("[^x]:"), or GitHub, reading the
  /// text after a box for reference definitions, would make one ("[^x]:["
  /// over a line end defines "^x").
  void set_colon_after_reference(bool on) { colon_after_reference_ = on; }
  /// Tells the builds that the words follow a task box on its marker line,
  /// where GitHub begins no block: raw HTML that would open one elsewhere
  /// needs no definition before it there.
  void set_after_box(bool on) { after_box_ = on; }
  /// Stops a build once its words pass `limit` bytes (the output bound).
  void set_limit(size_t limit) { limit_ = limit; }
  /// Returns whether the last build found no word.
  bool empty() const { return tokens_.empty(); }
  /// Frees the words of a block of many once they are written: nothing
  /// reads them before the next build, and block verification's parse of
  /// the written lines comes next.
  void release_large_words();
  /// Writes the words as paragraph lines under the wrap mode and width.
  void write_paragraph(LineWriter& writer, WrapMode mode, uint32_t width) const;
  /// Returns the words as one line, each gap one space (a table cell).
  std::string single_line() const;
  /// Writes the words as a heading of `level`: one ATX line, or the setext
  /// form when the content holds a line break that must stay.
  void write_heading(LineWriter& writer, unsigned level) const;

  /// Indentation that makes a paragraph line unable to open any block.
  // (https://spec.commonmark.org/0.31.2/#indented-code-blocks: an indented
  // code block cannot interrupt a paragraph); used after a forced line
  // break when the next word cannot be escaped, before a first line that
  // must not open a block, and before such a line of the source's own.
  static constexpr size_t kInertIndent = 4;

 private:
  // Only words and the breaks that must stay are stored as tokens; the
  // white space before a word is a flag of the word (a table of short cells
  // is many words, and each token costs memory).
  enum class TokenKind : uint8_t {
    Word,
    Space,      // white space between words (never stored)
    SoftBreak,  // a line ending of the source (never stored)
    HardBreak,  // a hard line break
    HtmlBreak,  // a line ending that must stay (inside raw HTML)
  };
  // How much of a word, from its start, is literal text: the first
  // literal_of(token) bytes, saturated at kMaxLiteral.
  enum class Literal : uint8_t {
    All,   // as many as the word has
    None,  // none, of a word that has some
    Part,  // some but not all: how many is kept in part_literals_
  };
  // A paragraph of a million words holds a million tokens beside its
  // events: a token is 8 bytes. The size of a word of kLongSize bytes or
  // more, and how much of a word is literal where that is only a part,
  // are kept aside, by token index: few words are that long, and the part
  // is read only for a line's first word.
  struct Token {
    uint32_t begin;  // word bytes [begin, end_of(token)) in bytes()
    uint16_t size;   // kLongSize: in long_sizes_
    TokenKind kind : 3;
    Literal literal : 2;
    uint8_t flags;
  };
  static_assert(sizeof(Token) == 8, "a token is 8 bytes");
  static constexpr uint16_t kLongSize = UINT16_MAX;
  struct Aside {
    uint32_t token;
    uint32_t value;
  };
  static constexpr uint16_t kMaxLiteral = UINT16_MAX;
  // The word begins with literal text, so a backslash may escape it.
  static constexpr uint8_t kEscapable = 1;
  // The word ends in an unescaped backslash: no line may end after it.
  static constexpr uint8_t kOpenBackslash = 2;
  // A hard break written with a backslash after white space that stays.
  static constexpr uint8_t kSpaceBefore = 4;
  // White space before the word; a line ending before the word.
  static constexpr uint8_t kGapSpace = 8;
  static constexpr uint8_t kGapSoft = 16;
  // A hard break the source wrote with a backslash.
  static constexpr uint8_t kBackslashBreak = 32;
  // A hard break after an unclosed "<" or "(": spaces and a line ending
  // there are white space a tag or a link destination may take.
  static constexpr uint8_t kAfterOpener = 64;
  // A word after a break that stays whose first byte, a ">", closes an
  // angle destination left open.
  static constexpr uint8_t kClosesDestination = 128;

  // Returns the index of the event that ends the link begun at
  // events[index], or `end` when there is none before it.
  static size_t link_end(const std::vector<Event>& events, size_t index,
                         size_t end) {
    size_t k = index + 1;
    while (k < end && !(events[k].type == EventType::LeaveSpan &&
                        events[k].span() == SpanKind::Link)) {
      ++k;
    }
    return k;
  }

  // Verification (parse_back.cpp): the rewritten words parsed again.
  // build_canonical is build's tries but a cell's last; it returns whether
  // the words kept were shown to parse back (or needed no check).
  bool build_canonical(std::string_view source, const Document& doc,
                       size_t begin, size_t end);
  bool parses_back(const Document& doc, size_t begin, size_t end);
  bool parses_back_in_pieces(const Document& doc, size_t begin, size_t end);
  // Where flatten writes the words, and what it carries from one piece of
  // them to the next.
  struct FlatState {
    std::string* text;
    std::vector<LineSpan>* lines;
    size_t line_begin = 0;  // in text
    size_t line_words = 0;
  };
  // Appends the words from token `from` on to the text, as the re-parse
  // reads them, up to the end or to the first gap past `cut_after` bytes
  // of text where a word follows a word; returns the token it stopped at.
  // Every line but the last is added to the lines.
  size_t flatten(size_t from, size_t cut_after, FlatState* state) const;

  // Before flattening (markers.cpp): delimiter characters and the risks the
  // block's events show.
  void choose_markers(const Document& doc, size_t begin, size_t end);
  bool unicode_neighbour(const Event& open, const Event& close) const;
  // How far back a delimiter looks for the "://" or "www." of the word it
  // ends: a domain longer than this is not looked for (the rung that keeps
  // the source's delimiters still writes such a block right).
  static constexpr size_t kLiteralLookBack = 256;
  bool after_literal_text(size_t pos) const;

  // Flattening (flatten.cpp): events to words.
  void build_tokens(const Document& doc, size_t begin, size_t end);
  size_t add_span(const Document& doc, size_t index, size_t end);
  void add_leave_span(const Document& doc, const Event& event, size_t index);
  void add_delimiter(const Event& event, size_t index);
  void add_strikethrough_run(const Event& event);
  bool form_feed_follows(const Document& doc, size_t index, size_t end) const;
  static bool opens_raw_code(std::string_view html);
  bool closes_raw_code(const Document& doc, size_t index, size_t end) const;
  void add_html(std::string_view html);
  size_t add_code_span(const Document& doc, size_t index, size_t end);
  void add_autolink(const LinkDetail& link);
  // Adds a soft break of the source, `next` the event after it;
  // `html_around`: raw HTML on both sides of it.
  void add_soft_break(const Document& doc, size_t next, size_t end,
                      bool html_around);
  void add_link_end(const LinkDetail& link, size_t index);
  bool quote_backticks(std::string_view a, std::string_view b,
                       size_t index) const;
  static bool parentheses_balanced(std::string_view dest);
  static bool fits_plain_destination(std::string_view dest);
  static bool needs_angle_destination(const LinkDetail& link);
  void add_markup(std::string_view text);

  // The words (words.cpp): text split into words, separators, the buffer.
  void reserve_tokens(const Document& doc, size_t begin, size_t end);
  void add_text(std::string_view text);
  void add_text_word(std::string_view word);
  bool keeps_white_space() const;
  void add_bytes(std::string_view text, bool literal);
  void add_separator(TokenKind kind);
  Token& start_word(uint32_t at, bool literal);
  // Grows the last token to `end`; its literal start grows with it while
  // all of it is literal and `literal` is.
  void extend_word(Token& token, uint32_t end, bool literal) {
    const uint32_t size = end - token.begin;
    if (size < kLongSize && token.size < kLongSize &&
        (token.literal == Literal::None ||
         (token.literal == Literal::All && (literal || token.size == 0)))) {
      // Nothing kept aside, before or after.
      if (token.literal == Literal::All && !literal && size > 0) {
        token.literal = Literal::None;
      }
      token.size = static_cast<uint16_t>(size);
      return;
    }
    extend_word_aside(token, size, literal);
  }
  void extend_word_aside(Token& token, uint32_t size, bool literal);
  void add_hard_break(bool backslash);
  void finish_tokens();

  // The output scanner (output_scan.cpp): what the words written so far
  // leave open, and whether a "<" of text opens raw HTML.
  static bool leaves_angle_destination_open(std::string_view s);
  bool opens_raw_html(const char* at) const;
  bool inside_open_link() const;
  void scan_openers();
  bool dest_may_be_open();
  // Whether a "](" before the current piece waits for its ")".
  bool link_end_may_be_open();
  // Whether the byte at pos of a word that begins at begin comes after "="
  // and optional spaces (in the word or the words before it).
  bool follows_equals(const char* b, size_t begin, size_t pos) const;
  static bool html_on_both_sides(const Document& doc, size_t index,
                                 size_t begin, size_t end);

  // The first line (first_line.cpp): definitions and block starts there.
  bool holds_label_end(const Document& doc, size_t begin, size_t end) const;
  bool link_text_ends_label(const Document& doc, size_t begin,
                            size_t end) const;
  void find_definition_risk(const Document& doc, size_t begin, size_t end);
  void find_block_start(const Document& doc);
  bool opens_fence() const;
  // Whether the first line is written after a form feed, so that it cannot
  // be read as a link reference definition (see write_paragraph).
  bool label_needs_form_feed() const;

  // Layout (layout.cpp, paragraph_layout.cpp): the words placed on lines.
  class ParagraphLayout;
  // Whether the first line, up to a break that stays, is rule characters
  // alone that would make a thematic break (`bullet`: an item's marker).
  bool first_line_is_rule(char bullet) const;
  size_t write_line_start(LineWriter& writer, const Token& token,
                          bool forced) const;
  // Whether a paragraph line after the first that begins with `word`, or
  // that is `line` as a whole, could begin another block (a GFM table's
  // delimiter row included) or underline the paragraph into a heading.
  bool can_open_line(std::string_view word) const;
  bool line_interrupts(std::string_view line) const;
  // Fills keeps_soft_: which line endings of the source stay under Preserve.
  void find_soft_line_starts() const;
  // Whether the line that begins at token i after a break that stays
  // would, written whole, interrupt the paragraph (Preserve and Never).
  bool forced_line_interrupts(size_t i, WrapMode mode) const;
  bool has_line_break() const;
  bool keeps_backslash_break(size_t index) const;
  /// Appends to line_text_ the backslash that the hard break at token
  /// index, ending a line of words, is written with (nothing if spaces).
  void append_break_backslash(size_t index) const;
  /// Tells whether the word before token index ends in an unescaped backslash.
  bool ends_in_literal_backslash(size_t index) const;

  // The word buffer's accessors, used by every part.
  std::string_view word(const Token& token) const {
    return bytes().substr(token.begin, size_of(token));
  }
  // The size of the word of `token`, one of tokens_; where it ends.
  uint32_t size_of(const Token& token) const {
    return token.size != kLongSize ? token.size : aside(long_sizes_, token);
  }
  uint32_t end_of(const Token& token) const {
    return token.begin + size_of(token);
  }
  // The first bytes of the word of `token` that are literal text.
  uint32_t literal_of(const Token& token) const {
    switch (token.literal) {
      case Literal::All:
        return size_of(token);
      case Literal::None:
        return 0;
      case Literal::Part:
        return aside(part_literals_, token);
    }
    return 0;
  }
  uint32_t aside(const std::vector<Aside>& values, const Token& token) const;
  // Sets the size and the literal start of the last token.
  void set_last(uint32_t size, uint32_t literal);
  // Keeps `value` aside for the token at `index`, the last one; or, with
  // `keep` false, nothing for it.
  static void keep_aside(std::vector<Aside>& values, uint32_t index,
                         bool keep, uint32_t value);
  // The bytes the tokens index: buf_, or the source text that add_text left
  // uncopied while it is all the block holds.
  std::string_view bytes() const { return bytes_; }
  void append_buf(std::string_view text) {
    if (aliased_ || buf_.size() - bytes_.size() < text.size()) {
      make_room(text.size());
    }
    if (!text.empty()) {
      std::memcpy(buf_.data() + bytes_.size(), text.data(), text.size());
    }
    bytes_ = std::string_view(buf_.data(), bytes_.size() + text.size());
  }
  void make_room(size_t count);
  // Appends a token with its fields written straight into the vector. A
  // temporary built field by field and then copied whole made the copy's
  // wide read wait on the narrow writes before it (no store forwarding).
  Token& push_token(uint32_t begin, uint32_t end, uint16_t literal,
                    TokenKind kind, uint8_t flags) {
    Token& t = tokens_.emplace_back();
    t.begin = begin;
    t.kind = kind;
    t.flags = flags;
    const uint32_t size = end - begin;
    if (size < kLongSize && (literal == size || literal == 0)) {
      // The common case, with nothing to keep aside.
      t.size = static_cast<uint16_t>(size);
      t.literal = literal == size ? Literal::All : Literal::None;
      return t;
    }
    set_last(size, literal);
    return t;
  }

  std::string_view source_;
  bool gfm_ = false;  // the document is read as GitHub Flavored Markdown
  bool box_is_text_ = false;  // see set_box_is_text
  bool item_line_ = false;  // see set_item_line
  bool in_cell_ = false;    // see set_in_cell
  bool unchecked_box_line_ = false;  // see set_unchecked_box_line
  bool colon_after_reference_ = false;  // see set_colon_after_reference
  bool after_box_ = false;  // see set_after_box
  // Whether the words begin with a task box's text (see set_box_is_text).
  bool begins_with_box() const;
  // Where a task box begins that GitHub's box pattern would read after a
  // first word it takes for a marker (digits and any one byte: "23",
  // "1000000003)") where no escape of the first word stops it: the word
  // holding its "[" and the offset of the "[" in it (white space kept in a
  // word can join the box to the words around it: "00\t[x]\tw").
  struct BoxAt {
    bool found = false;
    size_t word = 0;
    size_t offset = 0;
  };
  BoxAt task_box_after_marker() const;
  size_t block_begin_ = 0;
  size_t limit_ = SIZE_MAX;
  // The words of the block are buf_[0, bytes_.size()): buf_ is sized
  // ahead and kept from block to block, so that adding bytes is a copy in
  // place rather than a call into the string's append.
  std::string buf_;
  // A block whose words are all one text event (a one-line paragraph, a
  // heading, one huge word) needs no copy of it: the tokens index the
  // source text until anything else is added. bytes_ views what they
  // index, set wherever buf_ changes (the layout reads it for every word).
  std::string_view bytes_;
  bool aliased_ = false;
  std::vector<Token> tokens_;
  std::vector<Aside> long_sizes_;
  std::vector<Aside> part_literals_;
  bool word_open_ = false;
  // The token that holds the last URL or "www." autolink literal written,
  // or SIZE_MAX: such a literal runs on to the next white space or "<".
  size_t literal_token_ = SIZE_MAX;
  // Where that literal ends in bytes() (a form feed it ends in is part of
  // its link, no white space before a line ending).
  size_t literal_end_ = SIZE_MAX;
  TokenKind pending_gap_ = TokenKind::Word;  // Word: none
  bool html_open_ = false;  // raw HTML continues on the next line
  bool escape_stars_ = false;
  bool source_markers_ = false;   // write every delimiter as the source did
  bool angle_autolinks_ = false;  // write every autolink as "<...>"
  int link_depth_ = 0;            // open links around the current piece
  int bracket_depth_ = 0;         // open links and images
  bool escape_brackets_ = false;  // the current text escapes "[" and "]"
  // Every literal "[" and "]" of the block is escaped: its links, written
  // inline, did not parse back otherwise.
  bool all_brackets_ = false;
  bool inner_bracket_risk_ = false;  // literal brackets inside link text
  bool bracket_risk_ = false;
  // literal brackets beside a link
  bool escape_openers_ = false;     // literal "<" that could open raw HTML
  // Every such "<" of the block is escaped (the ladder's literal rung).
  bool all_openers_ = false;
  // Links of the block still to be written whose destination takes the
  // "<...>" form: a literal "<" is escaped only before the last one's end.
  int angle_destinations_left_ = 0;
  std::string_view current_text_;   // the text event being added
  bool literal_backticks_ = false;  // unpaired "`" in its text
  bool literal_tildes_ = false;     // "~~" in its text
  // The text events holding backticks, with the lengths of their runs:
  // all of them (a closer may be escaped) and the unescaped ones (an
  // opener may not), ORed from the block's start and from its end.
  std::vector<size_t> run_events_;
  std::vector<uint64_t> runs_before_;
  std::vector<uint64_t> runs_after_;
  bool has_code_span_ = false;
  bool keeps_lines_ = false;      // holds a closing </pre> tag
  bool definition_risk_ = false;  // holds "]:" in its text
  // Begins with a link whose text holds "]:": its link ends keep a space.
  bool definition_shape_ = false;
  // The words up to the one that ends such a link (0 when there is none).
  size_t label_words_ = 0;
  // Begins with markup that would open a block on the first line (raw
  // HTML, a code span to the reference implementation).
  bool block_start_ = false;
  // The break after a tag alone on the first line (0 when there is none).
  size_t tag_break_ = 0;
  // The definition line written before such a paragraph (see
  // find_block_start); chosen once per document.
  std::string inert_definition_;
  bool text_backslash_open_ = false;
  // What the words written so far leave open (see scan_openers): bytes of
  // bytes() before scan_pos_ are counted.
  size_t scan_pos_ = 0;
  size_t angle_free_until_ = 0;  // no "<" from scan_pos_ to here
  size_t scan_token_ = 0;
  bool scan_in_token_ = false;  // scan_token_'s gap has been looked at
  char scan_previous_ = 0;      // the last two bytes looked at, 0 for a gap
  char scan_before_ = 0;
  size_t paren_depth_ = 0;
  size_t link_parens_ = 0;  // unclosed "(" from a "](" on
  bool angle_open_ = false;    // a "<" after the last ">"
  bool dest_open_ = false;     // a "](<" after the last ">"
  // The quote of an attribute value that such a "<" may have opened, or 0.
  char tag_quote_ = 0;
  bool scan_equals_ = false;  // the last word looked at ended in "="
  bool has_break_ = false;    // a hard break or a line ending that stays
  // The next text's leading white space is written (see the hard break).
  bool keep_leading_space_ = false;
  // Inside a raw "<code>" element whose "</code>" follows (see build_tokens).
  bool raw_code_ = false;
  // The delimiter character of each emphasis event of the block, a bit an
  // event (set: "_", else "*"), filled at its first delimiter.
  std::vector<uint8_t> markers_;
  char marker(size_t index) const {
    return (markers_[index >> 3] >> (index & 7)) & 1 ? '_' : '*';
  }
  std::vector<size_t> open_spans_;
  std::string code_;
  std::string scratch_;
  // Re-parsing the rewritten text (see parses_back).
  std::string flat_;
  std::vector<LineSpan> flat_lines_;
  Document reparsed_;
  ReferenceMap no_references_;
  std::vector<uint16_t> signature_;
  // The layout's own scratch (write_paragraph is const): per token, whether
  // the line ending before it stays; the text of a line being judged.
  mutable std::vector<uint8_t> keeps_soft_;
  mutable std::string line_text_;
  mutable std::vector<size_t> line_word_starts_;  // see task_box_after_marker
  std::vector<uint16_t> reparsed_signature_;
};

}  // namespace tidymark
