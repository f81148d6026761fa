// The meaning signature: what a document (or one block's inline content)
// renders to, with the differences the canonical style makes on purpose
// normalised away. Two texts mean the same exactly when their signatures
// are equal.
//
// The signature is the HTML a CommonMark renderer writes for the events,
// normalised the way the tests judge meaning (test/support/same-meaning.js,
// commonmark.js as the reference):
//   - a run of white space (space, tab, line feed, carriage return, form
//     feed) outside code is one space, and none next to a block tag
//     (p, li, ul, ol, blockquote, h1-h6, hr, the pre and code of a code
//     block) or at either end;
//   - every list renders loose and every ordered list from 1 (tightness
//     and numbering are the style's to choose);
//   - a block quote or paragraph with nothing in it is dropped;
//   - code blocks and code spans keep their content exactly;
//   - what the source spelled one way or another renders the same by
//     itself: escapes and entity references are decoded, reference links
//     carry their definition's destination and title, setext and ATX
//     headings are both hN, indented and fenced code both pre.
//
// Why HTML and not a tree of its own: HTML is what the judge compares, so
// the signature agrees with it by construction and a difference prints as
// something a reader recognises. The known gaps are raw HTML that spells
// the renderer's own normalised constructs ("<p></p>", "<pre><code>") inside
// an HTML block, which the judge's regular expressions read as if the
// renderer had written them.
//
// A signature is built as text (for a block, or to show a difference) or as
// a 64-bit hash of that text (for a document: constant memory, one pass).
// A new event kind (a GitHub table, strikethrough, a footnote) adds a case
// to the switches in meaning.cpp that writes the HTML its renderer writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "parser/events.h"
#include "parser/flavor.h"
#include "parser/parser.h"

namespace tidymark {

/// Builds the meaning signature of events, as text or as a hash of it.
class MeaningSignature {
 public:
  enum class Form : uint8_t { Text, Hash };

  /// Starts an empty signature kept as `form`.
  explicit MeaningSignature(Form form);

  /// Adds the events of the whole document `doc`, parsed from `source`
  /// (or of one piece of it, the pieces in order).
  void add_document(std::string_view source, const Document& doc);
  /// Adds the events [begin, end) of `doc`, which begin and end at the top
  /// level: whole top-level blocks, in order.
  void add_blocks(std::string_view source, const Document& doc, size_t begin,
                  size_t end);
  /// Adds the events [begin, end) of `doc`, which begin at the start or
  /// after a block's start or end, and end with a block's start or end (or
  /// the text's end), so that no text among them looks past them for
  /// whether it ends its block.
  void add_events(std::string_view source, const Document& doc, size_t begin,
                  size_t end);
  /// Returns whether the signature is in the state it starts in (no block
  /// open, nothing pending, no stretch of raw HTML whose white space is
  /// kept): what follows is written as it would be at the start.
  bool at_start_state() const;
  /// Returns the length of the signature text so far.
  uint64_t length() const { return hashed_ + out_.size(); }
  /// Ends the document before text() is read (hash() ends it itself).
  void end_document();
  /// Adds the inline events [begin, end) of `doc` as the content of one
  /// paragraph, or of a heading of `heading_level` (1 to 6) when not 0.
  void add_inline(std::string_view source, const Document& doc, size_t begin,
                  size_t end, unsigned heading_level = 0);
  /// Opens the block add_inline opens, for its content to come in parts.
  void begin_inline(unsigned heading_level = 0);
  /// Adds inline events [begin, end) of `doc` to the block begun, where the
  /// block's content runs to event `content_end` (at least `end`) of the
  /// same document; the parts come in order.
  void add_inline_part(std::string_view source, const Document& doc,
                       size_t begin, size_t end, size_t content_end);
  /// Closes the block begun, as add_inline closes it.
  void end_inline(unsigned heading_level = 0);
  /// Adds events [begin, end) of `doc` as add_events does, where the block
  /// open at `end` goes on after them with inline content that begins with
  /// something other than white space (a later piece of a paragraph parsed
  /// in pieces): no text among them ends the block's text.
  void add_events_before_more(std::string_view source, const Document& doc,
                              size_t begin, size_t end);
  /// Returns how many bytes at the front of the text (Form::Text) no later
  /// event can change: all of it, unless raw HTML holds a stretch open.
  size_t settled() const {
    return raw_code_begin_ == kNoRawCode && !raw_pre_ ? out_.size() : 0;
  }
  /// Drops the first `n` settled bytes of the text, once compared;
  /// length() still counts them.
  void drop_settled(size_t n) {
    out_.erase_front(n);
    hashed_ += n;
  }

  /// Returns whether white space is kept as it is here: raw HTML opened a
  /// "<pre><code" that no "</code></pre>" has closed yet.
  bool keeps_white_space() const { return raw_pre_; }
  /// Reads what follows as the text after such a "<pre><code", closed
  /// after it (a block whose white space stays as it is).
  void keep_white_space();
  /// Reads each "<pre><code" that raw HTML opens from here on as closed
  /// after the text too (a block judged alone, which its document may
  /// close later).
  void assume_pre_closed_later() { assume_pre_closed_ = true; }

  /// Starts again as a fresh signature of the same form, keeping the
  /// memory of its buffers.
  void reset();

  /// Returns the signature text (Form::Text).
  const std::string& text() const { return out_.str(); }
  /// Returns a view of the signature text (Form::Text), valid until the
  /// signature changes.
  std::string_view text_view() const { return out_.view(); }
  /// Returns the hash of the signature text (Form::Hash); the same text
  /// always gives the same hash.
  uint64_t hash();

 private:
  void event(std::string_view source, const Document& doc, size_t index,
             size_t end);
  void enter_block(std::string_view source, const Event& e);
  void leave_block(const Event& e);
  void enter_span(const Document& doc, const Event& e);
  void leave_span(const Document& doc, const Event& e);
  void text_event(std::string_view source, const Document& doc,
                  const Event& e, bool last);
  // Takes text event `e` (event `index`, or the soft break folded into it)
  // as the block's trimmed text reads it.
  void text_at(std::string_view source, const Document& doc, const Event& e,
               size_t index, size_t end);
  bool ends_block_text(std::string_view source, const Document& doc,
                       size_t index, size_t end);
  void begin_implicit_paragraph();
  void end_implicit_paragraph();

  // Output with the white space rules above.
  void put(char c);
  void put_word(std::string_view word);  // no white space at its ends
  void put_code_literal(std::string_view content);
  void end_raw_code(bool closed);
  void end_raw_pre();
  void put_text(std::string_view text);  // escaped for HTML
  void put_text_raw(std::string_view text);  // put_text, white space kept
  void put_markup(std::string_view markup);
  void put_raw(std::string_view html);  // raw HTML, block tags looked for
  void put_verbatim(std::string_view text);  // escaped, white space kept
  void block_tag(std::string_view tag);
  void flush_opens();
  void open_droppable(uint8_t kind);
  void close_droppable(uint8_t kind);
  void append_link_attributes(const LinkDetail& link, bool image_source);
  void put_title_attribute(const LinkDetail& link);
  void spill();

  // The signature text: a string kept at its full length, of which the
  // first size() bytes are written, so that an append is a compare and a
  // copy (std::string's append calls into the library every time).
  class TextBuffer {
   public:
    void append(const char* bytes, size_t n) {
      if (n > bytes_.size() - size_) grow(n);
      std::memcpy(&bytes_[size_], bytes, n);
      size_ += n;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void push_back(char c) {
      if (size_ == bytes_.size()) grow(1);
      bytes_[size_++] = c;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char back() const { return bytes_[size_ - 1]; }
    void pop_back() { --size_; }
    char& operator[](size_t i) { return bytes_[i]; }
    void shrink(size_t n) { size_ = n; }  // n <= size()
    void clear() { size_ = 0; }
    std::string_view view() const { return std::string_view(bytes_).substr(0, size_); }
    /// Drops the first `n` bytes.
    void erase_front(size_t n);
    /// Returns the text as a string.
    const std::string& str() const {
      bytes_.resize(size_);
      return bytes_;
    }

   private:
    void grow(size_t n);
    mutable std::string bytes_;
    size_t size_ = 0;
  };

  Form form_;
  TextBuffer out_;
  uint64_t hash_;
  uint64_t hashed_ = 0;  // bytes of the text already hashed
  bool space_pending_ = false;
  bool after_block_tag_ = true;  // also at the start: the ends are trimmed
  // Block quotes and paragraphs opened but not written until content
  // arrives: an empty one is dropped.
  std::vector<uint8_t> pending_opens_;
  // For each: whether a space was due and a block tag stood before it.
  std::vector<uint8_t> pending_states_;
  // The next verbatim text begins a code block's content.
  bool code_block_start_ = false;
  // Raw HTML opened "<pre><code>": white space is kept up to the next
  // "</code></pre>", as the judge keeps it. Where that tag begins in out_:
  // with no "</code></pre>" after it the judge collapses the stretch again.
  bool raw_pre_ = false;
  size_t raw_pre_begin_ = 0;
  // The stretch is closed after the text (see keep_white_space).
  bool raw_pre_closed_later_ = false;
  bool assume_pre_closed_ = false;  // see assume_pre_closed_later
  // Where the text after a raw "<code>" tag begins in out_, while no other
  // tag has followed it.
  static constexpr size_t kNoRawCode = SIZE_MAX;
  size_t raw_code_begin_ = kNoRawCode;
  std::vector<uint8_t> blocks_;  // open block kinds, innermost last
  bool implicit_paragraph_ = false;
  // The next text begins a paragraph or heading: its leading white space
  // goes.
  bool trim_start_ = false;
  // The text of the block has ended: what follows up to its end is white
  // space that goes (see ends_block_text).
  bool trim_end_ = false;
  // The text of the open block goes on past the events being added (see
  // add_events_before_more).
  bool text_goes_on_ = false;
  // An event of the open block, after the text being written, that is not
  // such white space (see ends_block_text); 0 when none is known.
  size_t kept_at_ = 0;
  std::vector<uint8_t> ordered_;          // open lists: 1 for ordered
  std::vector<LinkKind> links_;           // open links and images
  size_t image_depth_ = 0;
  bool in_code_span_ = false;
  std::string code_;
  std::string html_block_;
  std::string scratch_;
  std::string url_;
  char heading_level_ = '1';
  uint32_t table_columns_ = 0;  // of the table being read (tables never nest)
  uint32_t row_cells_ = 0;      // cells of the row so far, extras not counted
};

/// Returns the signature text of the whole document `doc`, parsed from
/// `source`.
std::string meaning_text(std::string_view source, const Document& doc);
/// Returns the signature hash of the whole document `doc`.
uint64_t meaning_hash(std::string_view source, const Document& doc);
/// Returns the signature hash of `source` parsed as parse_document_body
/// parses it, its events read in pieces as they are made (in the buffers
/// of `scratch`), never all held at once.
uint64_t parse_meaning_hash(std::string_view source, ParseScratch& scratch,
                            Flavor flavor);

}  // namespace tidymark
