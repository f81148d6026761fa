// The block parser's state: a tree of blocks in a flat vector, built line by
// line the way https://spec.commonmark.org/0.31.2/#appendix-a-parsing-strategy
// describes (open containers, last matched container, lazy continuation).
// A source that may define link references is walked once the tree is
// whole, to emit events and hand inline content to the inline parser
// (a reference may be defined after its use); any other source is emitted
// as it is parsed, each block as it closes, and the tree holds only the
// open blocks.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "parser/events.h"
#include "parser/gfm_scanners.h"
#include "parser/inlines.h"
#include "parser/parser.h"

namespace tidymark {

/// Block node kinds of the parse tree (the document root included).
enum class NodeKind : uint8_t {
  Document,
  Paragraph,
  Heading,
  BlockQuote,
  List,
  ListItem,
  CodeBlock,
  HtmlBlock,
  ThematicBreak,
  Table,               // Flavor::Gfm: first_align and length give its
                       // column alignments in Document::table_aligns
  TableRow,            // one line; level 1 for the header row
  FootnoteDefinition,  // offset/length: the label
};

inline constexpr uint32_t kNoNode = UINT32_MAX;
/// Node::level of a paragraph made of the lines before a table's header.
inline constexpr uint8_t kTablePreamble = 1;

/// Returns whether blocks of `kind` hold other blocks (and so have
/// children rather than content lines).
constexpr bool holds_blocks(NodeKind kind) {
  switch (kind) {
    case NodeKind::Document:
    case NodeKind::BlockQuote:
    case NodeKind::List:
    case NodeKind::ListItem:
    case NodeKind::Table:
    case NodeKind::FootnoteDefinition:
      return true;
    case NodeKind::Paragraph:
    case NodeKind::Heading:
    case NodeKind::CodeBlock:
    case NodeKind::HtmlBlock:
    case NodeKind::ThematicBreak:
    case NodeKind::TableRow:
      return false;
  }
  return false;
}

/// One block of the parse tree; links are indices into the node vector.
///
/// A document of short lines makes a node or two a line, so the fields
/// that only some kinds use share their room: the tree is what such a
/// parse holds most of.
struct Node {
  NodeKind kind = NodeKind::Document;
  bool open = true;
  bool fenced = false;     // code block: fenced rather than indented
  bool setext = false;     // heading: setext rather than ATX
  bool tight = false;      // list: no blank lines between items
  bool had_child = false;  // a child was added (it may since have gone)
  // Paragraph: made only of link reference definitions, it shows nothing,
  // but it stays a block for list tightness, as in commonmark.js (which
  // removes definitions once the whole document is parsed).
  bool vanished = false;
  // Item (GFM): a child before the last one has not vanished; cmark-gfm
  // frees a paragraph of definitions, and an item left without children
  // ends at a blank line.
  bool live_earlier = false;
  union {
    uint8_t level = 0;        // heading level; see kTablePreamble, TableRow
    uint8_t html_type;        // HTML block: start condition 1-7
    uint8_t fence_offset;     // fenced code: indentation of the opening fence
    uint8_t marker_offset;    // item: columns before the marker (< 4)
  };
  union {
    char marker = 0;  // list / item: bullet character or delimiter
    char fence_char;  // code fence character; setext underline
  };
  uint8_t task = 0;     // list item: kTaskItem / kTaskChecked >> 8
  uint8_t padding = 0;  // item: marker width plus following spaces
  union {
    uint32_t fence_length = 0;  // fenced code
    uint32_t start;             // ordered list start number
    uint32_t first_align;       // table: its first column alignment's index
                                // in Document::table_aligns (length: the
                                // column count)
  };
  uint32_t start_line = 0;  // 1-based source lines the block spans
  uint32_t end_line = 0;
  uint32_t parent = kNoNode;
  uint32_t next = kNoNode;
  uint32_t offset = 0;  // source range carried by the EnterBlock event
  uint32_t length = 0;
  // A block that holds blocks (holds_blocks) has children; the other
  // kinds have content lines instead, [line_begin, line_end) in lines_.
  union {
    uint32_t first_child = kNoNode;
    uint32_t line_begin;
  };
  union {
    uint32_t last_child = kNoNode;
    uint32_t line_end;
  };
};

// Two nodes a line of "- a": what the tree of a list of short items weighs.
static_assert(sizeof(Node) <= 48, "a node takes 48 bytes at most");
static_assert(std::is_trivially_destructible_v<Node>,
              "NodeArena frees nodes without destroying them");

/// Holds the nodes in fixed-size chunks: adding a node never moves the
/// others (so no copying as the tree grows), and memory is touched only as
/// nodes are added.
class NodeArena {
 public:
  NodeArena() = default;
  ~NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  /// Returns the node at `index`.
  Node& operator[](uint32_t index) {
    return chunks_[index >> kChunkBits][index & kChunkMask];
  }
  /// Returns the node at `index`.
  const Node& operator[](uint32_t index) const {
    return chunks_[index >> kChunkBits][index & kChunkMask];
  }
  /// Returns the number of nodes.
  uint32_t size() const { return size_; }
  /// Returns the chunk that holds the node at `index`.
  static uint32_t chunk_of(uint32_t index) { return index >> kChunkBits; }
  /// Appends a node with the default fields and returns its index (the
  /// caller fills it in place: a copy of a node just written field by field
  /// would read it back before the writes can reach it).
  uint32_t add();
  /// Frees the chunks of nodes below `index` that hold none of the nodes of
  /// `keep` (ascending indices) and none of the first chunk; the nodes
  /// freed must never be read again.
  void release_below(uint32_t index, const std::vector<uint32_t>& keep);

 private:
  // 4096 nodes a chunk: the chunk table stays tiny even for huge inputs,
  // and a short document touches only the first pages of one chunk.
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;

  std::vector<Node*> chunks_;
  uint32_t size_ = 0;
  uint32_t first_held_ = 1;  // the lowest chunk past the first not freed
};

/// The buffers a parse hands on to the next one on the same thread.
struct ParseScratch::Buffers {
  Document doc;
};

/// When a parse emits each block's events as the block closes.
enum class Streaming : uint8_t {
  BySize,  // a large source that defines no label (the rule for parses)
  Always,  // any source that defines no label (for tests)
  Never,   // no source: the whole tree is built first (for tests)
};

/// Parses like parse_document_body, emitting as `streaming` says: for
/// tests that compare the parse that emits as blocks close with the one
/// that builds the whole tree first.
Document parse_document_streaming(std::string_view source, Flavor flavor,
                                  Streaming streaming);
/// Parses like the parse_document_body that hands on pieces, emitting as
/// `streaming` says (for tests).
void parse_document_streaming(std::string_view source, ParseScratch& scratch,
                              Flavor flavor, EventSink* sink,
                              Streaming streaming);

/// Parses one document's block structure and then emits its events.
class BlockParser {
 public:
  /// Prepares to parse `source`, looking past a leading byte order mark
  /// when `skip_bom` is set; with `scratch`, the events go into its
  /// buffers (see run_in_scratch).
  BlockParser(std::string_view source, bool skip_bom, Flavor flavor,
              ParseScratch* scratch = nullptr,
              Streaming streaming = Streaming::BySize);
  BlockParser(const BlockParser&) = delete;
  BlockParser& operator=(const BlockParser&) = delete;

  /// Parses every line, then emits all events into the returned document.
  Document run();
  /// Parses every line, then emits all events into the scratch's document
  /// and returns it.
  const Document& run_in_scratch();
  /// Parses every line, then hands the events to `sink` in pieces built
  /// in the scratch's document.
  void run_in_pieces(EventSink* sink);

 private:
  /// Parses every line and emits the events into doc_.
  void parse_all();

  // Line processing (blocks.cpp).
  /// Processes the line [start, end): continues, opens, then adds text.
  void process_line(uint32_t start, uint32_t end);
  /// Continues the open blocks the line matches; returns false when the
  /// line is used up (a closing fence).
  bool check_open_blocks(uint32_t* last_matched, bool* all_matched);
  /// Keeps the walk of a blank line that every open block took (GFM).
  void note_blank_walk(uint32_t start, uint32_t end, bool all_open_matched);
  /// Tells whether the line is the kept blank line again, walked alike.
  bool repeats_blank_walk(uint32_t start, uint32_t end) const;
  /// Opens the blocks that start on the line below `*container`.
  void open_new_blocks(uint32_t* container, bool all_matched);
  /// Adds the rest of the line to `container`, lazily to the open
  /// paragraph, or to a new paragraph.
  void add_text_to_container(uint32_t container);
  /// Turns `paragraph` into a setext heading unless only reference
  /// definitions were in it; returns whether it did.
  bool make_setext_heading(uint32_t paragraph, int level, char underline);
  /// Finds the first non-blank position from the offset and the indent.
  void find_first_nonspace();
  /// Moves the offset by `count` bytes, or columns when `columns`.
  void advance_offset(uint32_t count, bool columns);
  /// Returns the byte at `pos`, or '\n' past the end of the line.
  char peek(uint32_t pos) const { return pos < line_end_ ? src_[pos] : '\n'; }
  /// Adds [from, line end) as a content line of the tip.
  void add_line(uint32_t from, uint8_t pad);
  /// Adds the rest of the line to the tip, counting a partly used tab.
  void add_code_line();

  // GitHub Flavored Markdown blocks (gfm_blocks.cpp).
  /// Turns the last line of `paragraph` into a table header when the line
  /// is a delimiter row of as many cells; returns the table or kNoNode.
  uint32_t try_table_start(uint32_t paragraph);
  /// Adds the line as a row of `table`.
  void add_table_row(uint32_t table);
  /// Opens a footnote definition whose "[^label]:" took `matched` bytes.
  uint32_t open_footnote_definition(uint32_t container, uint32_t matched,
                                    uint32_t label_end);
  /// Makes `item` a task item when the line has a task box; returns
  /// whether it did.
  bool try_task_box(uint32_t item);
  /// Appends the events of a table row's cells.
  void emit_table_cells(const Node& row, uint32_t columns);

  // Tree building and finishing (block_tree.cpp).
  /// Adds a block of `kind` under `parent` (or the nearest ancestor that
  /// can hold it), starting on `start_line` (0: the current line), and
  /// makes it the tip.
  uint32_t add_child(uint32_t parent, NodeKind kind, uint32_t offset,
                     uint32_t start_line = 0);
  /// Closes the blocks the current line did not continue.
  void close_unmatched();
  /// Closes `node` as ending on `end_line` and returns its parent.
  uint32_t finalize(uint32_t node, uint32_t end_line);
  /// Does what closing takes for the kind of `node`.
  void finalize_kind(uint32_t node);
  /// Adds the events the closed node `n` is to make to event_estimate_.
  void count_events(const Node& n);
  /// Returns about how many events the inline content of the paragraph or
  /// heading `n` makes.
  size_t inline_estimate(const Node& n) const;
  /// Returns the room for events to make before the inline content of `n`
  /// is parsed.
  size_t inline_room(const Node& n) const;
  /// Decides whether `list` is tight.
  void finalize_list(uint32_t list);
  /// Notes, as `child` joins `parent` after `previous`, whether a blank
  /// line between them makes the list they are in loose (streaming_).
  void note_gap(uint32_t parent, uint32_t previous, uint32_t child);
  /// Appends the events of `node`, which has just closed (streaming_).
  void stream_closed(uint32_t node);
  /// Appends the EnterBlock events of the open blocks above `depth` on
  /// open_path_ that have none yet.
  void enter_open_blocks(size_t depth);
  /// Ends a top-level block whose events begin at top_start_.
  void end_top_level_block();
  /// Takes out the events of the paragraphs directly in the items of tight
  /// lists among events [from, end), which began a top-level block.
  void drop_tight_paragraphs(size_t from);
  /// Frees the chunks of closed nodes (streaming_).
  void release_closed_nodes(uint32_t newest);
  /// Appends a content line to lines_ and pads_.
  void push_line(LineSpan line, uint8_t pad);
  /// Takes the reference definitions off the front of `paragraph` and
  /// returns how many lines remain; with `defer` they are defined only by
  /// add_deferred_definitions.
  size_t resolve_definitions(uint32_t paragraph, bool defer);
  /// Defines the deferred definitions, in document order.
  void add_deferred_definitions();
  /// Makes room for `more` events in the document's list.
  void reserve_events(size_t more) {
    if (doc_.events.capacity() - doc_.events.size() < more) grow_events(more);
  }
  /// Grows the document's event list to hold `more` events.
  void grow_events(size_t more);
  /// Returns the room to grow a streaming parse's vector of `size` items
  /// (`capacity` now) to, by its items per source byte so far.
  size_t estimate_rest(size_t size, size_t capacity) const;
  /// Returns what the event list is to grow to when the inline parse of
  /// the paragraph or heading `n`, about to be emitted, needs more room.
  size_t inline_growth_target(const Node& n) const;
  /// Returns whether the streamed paragraph `node`, which sits directly in
  /// an item of a list tight so far, goes without its block events, and
  /// records it then.
  bool omit_streamed_paragraph(uint32_t node);
  /// Gives the paragraphs recorded for the open lists their block events
  /// back, as one of them turns loose.
  void restore_omitted_paragraphs();
  /// Grows the event list of a streaming parse to hold `more` events.
  void grow_streamed_events(size_t more);
  /// Makes room for the events of the parse's first blocks (streaming_).
  void reserve_first_events();
  /// Walks the tree and appends every event to the document.
  void emit();
  /// Hands the events so far to sink_ and clears them.
  void hand_on_piece();
  /// Appends one block event to the document.
  void push_block_event(EventType type, BlockKind kind, uint16_t flags,
                        uint32_t offset, uint32_t length, uint32_t data);
  /// Appends the events that open `node` (and its content, for a leaf).
  void enter(uint32_t node);
  /// Appends the event that closes `node`.
  void leave(uint32_t node);
  /// Returns whether `node` sits directly in an item of a tight list
  /// (never while streaming_: see drop_tight_paragraphs).
  bool in_tight_item(uint32_t node) const;

  std::string_view src_;
  bool skip_bom_;
  bool gfm_;
  // Flavor::Gfm: the footnote labels, first definition first, with their
  // index into Document::footnotes.
  ReferenceMap footnote_map_;
  std::vector<gfm_scan::CellSpan> cells_;
  bool has_cr_ = false;  // the source holds a "\r" somewhere
  bool has_lf_ = false;  // the source holds a "\n" somewhere
  ParseScratch* scratch_;
  // Takes the events in pieces (run_in_pieces), or null.
  EventSink* sink_ = nullptr;
  // About how many events emit() appends, counted as blocks close.
  size_t event_estimate_ = 0;
  // The largest inline part of event_estimate_, that of one paragraph or
  // heading.
  size_t largest_inline_estimate_ = 0;
  // The tree is larger than the event list it makes (see emit()).
  bool tree_weighs_more_ = false;
  // Events are made as blocks close (the source defines no link reference
  // and no footnote): see stream_closed.
  bool streaming_ = false;
  // streaming_: the open blocks from the document down to the tip, the
  // index of each one's EnterBlock event (once it has one), and how many
  // from the top have one.
  std::vector<uint32_t> open_path_;
  std::vector<size_t> enter_at_;
  // drop_tight_paragraphs: what each block open in its pass is.
  std::vector<uint8_t> open_marks_;
  size_t entered_depth_ = 1;
  // streaming_: where the events of the open top-level block begin, and
  // whether paragraphs of tight lists in it have their block events.
  size_t top_start_ = 0;
  bool drop_pending_ = false;
  // streaming_: the paragraphs directly in the items of open lists that
  // are tight so far, which have no block events yet, and the open lists
  // (their depth on open_path_ and their first record).
  struct OmittedParagraph {
    uint32_t at;  // where its content begins, from the list's EnterBlock
    uint32_t offset;
    uint32_t end_line;
  };
  struct OpenList {
    uint32_t node;
    size_t depth;
    size_t first_omitted;
  };
  std::vector<OmittedParagraph> omitted_;
  std::vector<OpenList> open_lists_;
  // The paragraph entered last went without its block events.
  bool paragraph_omitted_ = false;
  // A list of the open top-level block has turned loose: its paragraphs
  // all have their block events (see restore_omitted_paragraphs).
  bool omission_off_ = false;
  std::vector<size_t> restore_places_;
  // streaming_: the source offset where the events in the list begin (the
  // last piece handed on ended there), for estimating the rest.
  uint32_t piece_source_start_ = 0;
  // A piece has been handed on.
  bool handed_on_ = false;
  // How many content lines the source can have at most.
  size_t line_bound_ = 0;
  NodeArena nodes_;
  std::vector<LineSpan> lines_;
  // Virtual spaces before each line (of a code or HTML block, or a lazy
  // paragraph line in GFM).
  std::vector<uint8_t> pads_;
  ReferenceMap refs_;
  // commonmark.js defines the definitions of a paragraph that meets a
  // setext underline at once and all others when the document is parsed,
  // so the former win a label over the latter wherever they stand. Those
  // of a closed paragraph are parsed once to learn their extent, by a map
  // that keeps nothing, and defined for real at the end.
  struct DeferredDefinitions {
    uint32_t line_begin;
    uint32_t line_count;
  };
  ReferenceMap scratch_refs_{false};
  std::vector<DeferredDefinitions> deferred_;
  Document doc_;
  uint32_t tip_ = 0;  // the innermost open block
  uint32_t line_number_ = 0;
  // The deepest open block the current line continued, and whether the
  // open blocks below it have been closed yet (a lazy continuation line
  // leaves them open).
  uint32_t last_matched_ = 0;
  bool all_closed_ = true;
  // The last line was blank and an item continued through it.
  bool blank_through_item_ = false;
  // GFM: the walk of the last line when it was blank and every open block
  // took it, kept so that the same line again is not walked again (see
  // process_line); offsets are from the line's start.
  struct BlankWalk {
    bool valid = false;
    bool partial_tab = false;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t tip = 0;
    uint32_t offset = 0;
    uint32_t column = 0;
    uint32_t first_nonspace = 0;
    uint32_t first_nonspace_column = 0;
    uint32_t indent = 0;
  };
  BlankWalk blank_walk_;
  // The content indentation of the outermost item that took that line.
  uint32_t blank_item_indent_ = 0;

  // The line being processed: [line_start_, line_end_), line ending excluded.
  uint32_t line_start_ = 0;
  uint32_t line_end_ = 0;
  uint32_t offset_ = 0;
  uint32_t column_ = 0;
  uint32_t first_nonspace_ = 0;
  uint32_t first_nonspace_column_ = 0;
  uint32_t indent_ = 0;
  size_t thematic_break_kill_pos_ = 0;
  bool blank_ = false;
  bool partially_consumed_tab_ = false;
};

}  // namespace tidymark
