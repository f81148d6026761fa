// The inline parser's state, shared by inlines.cpp (the scanning pass) and
// inline_links.cpp (brackets, emphasis resolution and event output).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/events.h"
#include "parser/inline_scan.h"
#include "parser/inlines.h"

namespace tidymark {
namespace inline_parser {

/// What a node of the inline list stands for.
enum class NodeType : uint8_t {
  Text,       // a delimiter run or bracket [from, to) left as text (other
              // text has no node: it lies between nodes)
  Enter,      // EnterSpan of kind; [from, to) is the opening delimiter
  Leave,      // LeaveSpan of kind; [from, to) is the closing delimiter
  Code,       // code span from its opening to past its closing backticks
  Html,       // raw inline HTML
  Autolink,   // "<" ... ">" with the link index in data
  HardBreak,  // the backslash or spaces and the line ending; data: where
              // the event's range ends
  LiteralLink,  // a GFM autolink literal [from, to), link index in data
  FootnoteRef,  // a GFM "[^label]" with a definition, its index in data
  FootnoteText,  // a GFM "[^...]" no definition matches, shown as raw
                 // source; data: its index into Document::footnote_texts
};

/// openers_bottom is kept per delimiter character ("_", "*" and, in GFM,
/// "~"), per whether the closer can also open (not in GFM, see
/// match_emphasis), and per closer length modulo 3, because the rule of 3
/// makes those classes match different openers.
constexpr int kDelimiterChars = 3;
constexpr int kLengthClasses = 3;

/// GitHub's renderer (cmark-gfm 0.29) makes no code span of a backtick
/// string longer than this, and remembers runs only up to this length.
constexpr uint32_t kGfmMaxBackticks = 80;

/// One node of the doubly linked inline list.
struct Node {
  NodeType type = NodeType::Text;
  uint8_t kind = 0;
  uint16_t flags = 0;
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t data = 0;
  int32_t prev = -1;
  int32_t next = -1;
};

/// One run of "*" or "_" (or, in GFM, "~") that may open or close
/// emphasis (strikethrough).
struct Delimiter {
  int32_t node = -1;
  char c = 0;
  bool can_open = false;
  bool can_close = false;
  uint32_t length = 0;  // of the whole run, for the rule of 3
  int32_t prev = -1;
  int32_t next = -1;
};

/// One "[" or "![" that may open a link or image.
struct Bracket {
  int32_t node = -1;
  int32_t delim_bottom = 0;  // first delimiter pushed after it
  uint32_t text_from = 0;    // just after the bracket
  uint32_t column = 0;       // GFM: its column as cmark-gfm counts it
  uint32_t seq = 0;          // how many brackets were opened before it
  bool image = false;
  bool bracket_after = false;  // another bracket opened inside its text
  // What cmark-gfm asks before it reads an autolink literal: whether a
  // "[" (an inert one too) is open at or below this bracket, and one more
  // than the seq of the last "![" open at or below it (0: none).
  bool link_at_or_below = false;
  uint32_t image_at_or_below = 0;
};

/// Parses the inlines of one paragraph or heading into events.
class Parser {
 public:
  /// Appends the events of `lines` to `doc`; with `gfm`, in GitHub
  /// Flavored Markdown; a list that must grow grows to `grow_to` events
  /// where that is enough; a piece is tried every `piece_nodes` nodes.
  void run(std::string_view source, const LineSpan* lines, size_t count,
           const ReferenceMap& refs, Document& doc, const GfmInlines* gfm,
           size_t grow_to, size_t piece_nodes);

 private:
  struct Run {
    uint32_t start;
    uint32_t length;
  };

  /// Makes the node list and the delimiter and bracket stacks in one pass.
  template <bool kGfm>
  void scan();
  /// Returns whether an autolink literal may begin here, by the brackets
  /// that are open.
  bool literal_allowed() const;
  /// Makes an autolink literal of the "www." at pos, or leaves it text.
  uint32_t handle_www(uint32_t pos);
  /// Makes an autolink literal of the "://" whose ":" is at pos, or
  /// leaves it text.
  uint32_t handle_url(uint32_t pos);
  /// Turns the "[^...]" that the "]" at pos closes into a footnote
  /// reference (or, without a definition, into its text); returns whether
  /// it was one.
  bool close_footnote_reference(uint32_t pos, const Bracket& opener);
  /// Returns the first `length` bytes of [from, to) as cmark-gfm holds
  /// them (a line ending as one byte, a lazy line's virtual spaces as
  /// spaces).
  std::string gfm_content(uint32_t from, uint32_t to, int64_t length) const;
  /// Fills newlines_before_ and decodes_before_ for the text.
  void count_marks();
  /// Makes one strikethrough of an opener and a closer of equal length,
  /// or drops the closer; returns the next closer.
  int32_t insert_strikethrough(int32_t opener, int32_t closer);
  /// Splits the e-mail autolink literals out of the text event at `index`.
  void link_emails(size_t index);
  /// Appends a node at the end of the list and returns its index.
  int32_t add_node(NodeType type, uint32_t from, uint32_t to);
  /// Links a copy of `node` into the list after node `at`.
  int32_t insert_after(int32_t at, const Node& node);
  /// Links a copy of `node` into the list before node `at`.
  int32_t insert_before(int32_t at, const Node& node);
  /// Makes node `at`, a delimiter run used up, the span node `span`.
  void set_span_node(int32_t at, const Node& span);
  /// Returns at least how many events emit(to) appends.
  size_t event_bound(uint32_t to) const;
  /// Ends the text at a line ending with a soft or hard break.
  uint32_t handle_newline(uint32_t pos);
  /// Returns where the text of the line that starts at `pos` begins.
  uint32_t skip_line_start(uint32_t pos) const;
  /// Handles a backslash: an escape, a hard break or a literal.
  uint32_t handle_backslash(uint32_t pos);
  /// Makes a code span of the backtick string at pos, or leaves it text.
  uint32_t handle_backticks(uint32_t pos);
  /// Records every backtick string of the text by length.
  void index_backticks();
  /// Returns the start of the first backtick string of `length` at or after
  /// `from`, or kNoMatch.
  uint32_t find_backtick_closer(uint32_t length, uint32_t from);
  /// Finds the closer of a backtick string as GitHub's renderer does, with
  /// its memory of where each length was last seen.
  uint32_t find_backtick_closer_gfm(uint32_t length, uint32_t from);
  /// Pushes the "*" or "_" run at pos when it can open or close emphasis.
  uint32_t handle_delimiters(uint32_t pos);
  /// Pushes a "[" or "![" opener.
  void push_bracket(uint32_t pos, bool image);
  /// Makes an autolink or raw HTML of the "<" at pos, or leaves it text.
  uint32_t handle_angle(uint32_t pos);
  /// Closes a link or image at the "]" at pos, or leaves it text.
  uint32_t handle_close_bracket(uint32_t pos);
  /// Scans "(destination title)" after the "]" at pos.
  uint32_t scan_inline_link(uint32_t pos, LinkDetail* link);
  /// Resolves a full, collapsed or shortcut reference for the "]" at pos.
  uint32_t scan_reference_link(uint32_t pos, const Bracket& opener,
                               LinkDetail* link);
  /// Matches the delimiters from index `bottom` up into emphasis.
  void process_emphasis(int32_t bottom);
  /// How far down each class of closer may look for an opener.
  using OpenersBottom = int32_t[kDelimiterChars][2][kLengthClasses];
  /// Sets every bound of `openers_bottom` to `bottom`.
  static void fill_openers_bottom(OpenersBottom& openers_bottom,
                                  int32_t bottom);
  /// Matches the closers from delimiter `first` on with openers from
  /// `bottom` up, in order, within the bounds of `openers_bottom`.
  void match_emphasis(int32_t bottom, int32_t first,
                      OpenersBottom& openers_bottom);
  /// Drops the delimiters left from index `bottom` up: they are text.
  void drop_delimiters(int32_t bottom);
  /// At the start of a line (`pos`) of a long paragraph: matches the
  /// emphasis closed so far and, when nothing before `pos` is left open,
  /// makes the events of the nodes so far and drops them.
  void try_flush(uint32_t pos);
  /// Makes one emphasis of an opener and a closer; returns the next closer.
  int32_t insert_emphasis(int32_t opener, int32_t closer);
  /// Unlinks delimiter `d` from the delimiter list.
  void remove_delimiter(int32_t d);
  /// Walks the node list and appends the events of the text up to `to`.
  void emit(uint32_t to);
  /// Keeps `link` for this paragraph and returns its index in the document.
  uint32_t add_link(const LinkDetail& link);
  /// Appends one event for [from, to) of the text.
  void emit_event(EventType type, uint8_t kind, uint16_t flags, uint32_t from,
                  uint32_t to, uint32_t data);
  /// Appends the soft break at `at`, folded into the event before it where
  /// that event may carry one and ends there.
  void emit_soft_break(uint32_t at);
  /// Appends normal text, joined to the previous text event when adjacent.
  void emit_text(uint32_t from, uint32_t to);
  /// Appends the text between two nodes, [from, to), with a soft break at
  /// each line ending in it.
  void emit_gap(uint32_t from, uint32_t to);
  /// Appends [from, to) as one event of `kind` per line with soft breaks.
  void emit_lines(TextKind kind, uint32_t from, uint32_t to);
  /// Returns the virtual spaces before the line that begins at `pos`.
  uint8_t pad_at_line_start(uint32_t pos) const;

  const ReferenceMap* refs_ = nullptr;
  size_t grow_to_ = 0;  // what the list grows to, when that is enough
  const GfmInlines* gfm_ = nullptr;
  size_t email_text_ = SIZE_MAX;  // text event not yet searched for e-mails
  uint32_t link_depth_ = 0;      // links open while the events are made
  std::string unescaped_;        // a text without its backslash escapes
  std::vector<uint32_t> unescaped_map_;  // source offset of each byte
  Document* doc_ = nullptr;
  inline_scan::JoinedText text_;
  const char* s_ = nullptr;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
  uint32_t text_start_ = 0;
  // GFM: where the line of the last line ending the text passed begins,
  // and the virtual spaces before it (cmark-gfm's column offset).
  uint32_t line_start_ = 0;
  uint32_t line_pad_ = 0;
  // GFM, built when a footnote reference first needs them: how many line
  // endings, and how many backslashes and ampersands, come before each
  // position (nested "[^" brackets would otherwise be searched again and
  // again), and the bytes of label text this paragraph stored so far.
  std::vector<uint32_t> newlines_before_;
  std::vector<uint32_t> decodes_before_;
  bool marks_counted_ = false;
  size_t footnote_text_bytes_ = 0;
  size_t line_count_ = 0;
  const LineSpan* lines_ = nullptr;
  // GFM: the virtual spaces before each line, when any line has some.
  const uint8_t* pads_ = nullptr;
  // emit(): the next line whose ending is still to be passed, and where
  // that ending is (UINT32_MAX past the last line, which has none).
  size_t break_line_ = 0;
  uint32_t next_break_ = 0;
  std::vector<Node> nodes_;
  // A long paragraph is parsed in pieces: at a line's start where no
  // bracket, no delimiter and no span is left open, the nodes so far make
  // their events and are dropped, so that a paragraph of a million lines
  // does not hold the nodes of them all beside its events. The closers of
  // the paragraph are matched in runs that go on where the last one
  // stopped (from delimiter match_from_ on, within paragraph_bottom_), as
  // one run over the whole paragraph would. emitted_to_: where the text
  // of the next piece begins; flush_at_: the node count at which a piece
  // is tried next; first_event_: the paragraph's first event.
  OpenersBottom paragraph_bottom_{};
  int32_t match_from_ = 0;
  uint32_t emitted_to_ = 0;
  size_t flush_at_ = 0;
  size_t piece_nodes_ = kInlinePieceNodes;
  size_t first_event_ = 0;
  // This paragraph's links and images, appended to the document's in one
  // piece when the events are made; link_base_ is the document's count
  // before them.
  std::vector<LinkDetail> links_;
  uint32_t link_base_ = 0;
  int32_t tail_ = -1;  // last node of the list (not always the last stored)
  std::vector<Delimiter> delims_;
  std::vector<Bracket> brackets_;
  uint32_t bracket_seq_ = 0;
  // Link openers opened before this many brackets are inert: a link was
  // made after them, and links do not nest.
  uint32_t link_floor_ = 0;
  int32_t last_delim_ = -1;
  inline_scan::HtmlMemo html_memo_;
  bool backticks_indexed_ = false;
  size_t backtick_search_ = 0;  // bytes the direct closer searches looked at
  std::vector<Run> runs_;
  std::vector<uint32_t> bucket_start_;
  std::vector<uint32_t> bucket_cursor_;
  std::vector<uint32_t> bucket_fill_;
  std::vector<uint32_t> run_starts_;
  // GFM: whether a closer search has run to the end of the text, and where
  // a backtick string of each length (up to kGfmMaxBackticks) was last
  // seen by a closer search.
  bool gfm_scanned_to_end_ = false;
  std::array<uint32_t, kGfmMaxBackticks + 1> gfm_last_run_{};
};

}  // namespace inline_parser
}  // namespace tidymark
