// The block tree: adding and closing blocks, list tightness, and the final
// walk that emits events and parses inline content.
#include <algorithm>
#include <new>

#include "parser/block_parser.h"
#include "parser/block_scanners.h"
#include "parser/inline_scan.h"

namespace tidymark {

namespace {

bool can_contain(NodeKind parent, NodeKind child) {
  switch (parent) {
    case NodeKind::Document:
    case NodeKind::BlockQuote:
    case NodeKind::ListItem:
    case NodeKind::FootnoteDefinition:
      return child != NodeKind::ListItem && child != NodeKind::TableRow;
    case NodeKind::List:
      return child == NodeKind::ListItem;
    case NodeKind::Table:
      return child == NodeKind::TableRow;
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

bool is_blank_span(std::string_view src, const LineSpan& line) {
  for (uint32_t i = 0; i < line.length; ++i) {
    const char c = src[line.offset + i];
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

using block_scan::is_edge_space;

// Returns whether a line left after link reference definitions is blank to
// commonmark.js, whose test for it also takes form feeds and vertical tabs:
// a paragraph of definitions and such lines disappears.
bool is_edge_blank(std::string_view src, const LineSpan& line) {
  for (uint32_t i = 0; i < line.length; ++i) {
    if (!is_edge_space(src[line.offset + i])) return false;
  }
  return true;
}

// Returns whether `line` holds only what JavaScript's trim() strips: the
// ASCII white space and the Unicode spaces.
bool is_js_blank(std::string_view src, const LineSpan& line) {
  const uint32_t end = line.offset + line.length;
  uint32_t p = line.offset;
  while (p < end) {
    const uint32_t n = inline_scan::js_space_length(src.data(), p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Returns whether `line` ends in what makes its line ending a hard break:
// two spaces or more, or a backslash that is not itself escaped.
bool ends_in_hard_break(std::string_view src, const LineSpan& line) {
  const char* s = src.data() + line.offset;
  uint32_t n = line.length;
  uint32_t spaces = 0;
  while (spaces < n && s[n - 1 - spaces] == ' ') ++spaces;
  if (spaces >= 2) return true;
  if (spaces > 0) return false;
  uint32_t slashes = 0;
  while (slashes < n && s[n - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 1;
}

// Returns whether one of `lines[from, to)` ends in a hard break.
bool any_hard_break(std::string_view src, const LineSpan* lines, size_t from,
                    size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (ends_in_hard_break(src, lines[i])) return true;
  }
  return false;
}

// Trims the white space `is_space` takes from the start of the first line
// and the end of the last, dropping lines left empty.
template <typename IsSpace>
void trim_edges(std::string_view src, LineSpan* lines, size_t* first,
                size_t* count, IsSpace is_space) {
  while (*count > 0) {
    LineSpan& line = lines[*first];
    while (line.length > 0 && is_space(src[line.offset])) {
      ++line.offset;
      --line.length;
    }
    if (line.length > 0) break;
    ++*first;
    --*count;
  }
  while (*count > 0) {
    LineSpan& line = lines[*first + *count - 1];
    while (line.length > 0 && is_space(src[line.offset + line.length - 1])) {
      --line.length;
    }
    if (line.length > 0) break;
    --*count;
  }
}

// Trims spaces, tabs, form feeds and vertical tabs from the start of the
// first line and the end of the last, dropping lines left empty.
void trim_ascii_edges(std::string_view src, LineSpan* lines, size_t* first,
                      size_t* count) {
  trim_edges(src, lines, first, count,
             [](char c) { return is_edge_space(c); });
}

// Narrows `lines` (in place; `*first` and `*count` give what is left) to
// the inline content commonmark.js parses after trim(): without edge white
// space at either end, across line ends (a line ending in a backslash and
// followed by a line of a form feed ends in a literal backslash, not a hard
// break). Unicode spaces at the ends stay text, as CommonMark reads them,
// except whole lines of them with a hard break among their line endings:
// commonmark.js trims those line endings away, and with them the breaks.
void trim_edge_space(std::string_view src, LineSpan* lines, size_t* first,
                     size_t* count) {
  trim_ascii_edges(src, lines, first, count);
  if (*count < 2) return;
  const size_t a = *first;
  const size_t b = *first + *count;
  size_t lead = a;
  while (lead < b && is_js_blank(src, lines[lead])) ++lead;
  if (lead == b) {
    if (any_hard_break(src, lines, a, b - 1)) *count = 0;
    return;
  }
  size_t trail = b;
  while (is_js_blank(src, lines[trail - 1])) --trail;
  size_t keep_from = a;
  size_t keep_to = b;
  if (lead > a && any_hard_break(src, lines, a, lead)) keep_from = lead;
  if (trail < b && any_hard_break(src, lines, trail - 1, b - 1)) {
    keep_to = trail;
  }
  if (keep_from == a && keep_to == b) return;
  *first = keep_from;
  *count = keep_to - keep_from;
  trim_ascii_edges(src, lines, first, count);
}

// Narrows `lines` as cmark-gfm does before it parses a paragraph's or
// heading's inline content: spaces and tabs go from the start of the first
// line and the end of the last, and nothing else. Its white space test
// takes no form feed or vertical tab, so those stay text there: at the end
// of an autolink literal they are the link's ("www.a.b)\f" links "www.a.b)\f",
// no ")" trimmed off), and before "www." they keep a literal from beginning.
void trim_c_edges(std::string_view src, LineSpan* lines, size_t* first,
                  size_t* count) {
  trim_edges(src, lines, first, count,
             [](char c) { return block_scan::is_space_or_tab(c); });
}

// The event list starts with room for this many events (or a share of the
// estimate, when that is smaller) and grows from there; see reserve_events.
constexpr size_t kFirstEvents = size_t{1} << 16;
constexpr size_t kFirstEventsShare = 8;
// The list grows by this share of itself at a time, or by the second share
// while the block tree is larger than the list (see grow_events).
constexpr size_t kGrowthShare = 2;
constexpr size_t kTreeGrowthShare = 4;
// The room the list has, grown by the rule above, before a paragraph's or
// heading's inline content is parsed into it: its estimate and the event
// that closes it, up to this many (the inline parser grows the list itself
// for a longer one, by its own count).
constexpr size_t kInlineRoom = 64;
// A paragraph whose estimate is more than this share of the document's is
// left to size the list itself (see emit()).
constexpr size_t kDominantShare = 2;
// The events handed on at a time by run_in_pieces: 16 K events (256 KB)
// keep the list small beside a large document's, and the reader is called
// seldom enough that calling it costs nothing to speak of.
constexpr size_t kPieceEvents = size_t{1} << 14;

// Streaming (see grow_streamed_events): the list starts with room for an
// event per this many source bytes (about what half the documents of the
// corpus need; the first events of a document of short lines fill it after
// a twelfth or so of the source), and is sized
// by what it holds once this many bytes are read, with this share more;
// it grows by this share of itself at least, and a piece's list by this
// factor at most.
constexpr size_t kFirstEventBytes = 16;
constexpr size_t kEstimateAfterBytes = size_t{16} << 10;
constexpr size_t kEstimateMarginShare = 16;
constexpr size_t kLeastGrowthShare = 8;
constexpr size_t kPieceEstimateGrowth = 16;
// Streaming: a paragraph this short gets room for any content it can
// have (see inline_room).
constexpr size_t kShortParagraphBytes = 64;
// Streaming: the content line vectors start this large, and closed nodes
// are freed while the open path is at most this long (see
// release_closed_nodes).
constexpr size_t kFirstLines = 64;
constexpr size_t kMaxReleasePath = 4096;

// The events of a paragraph or heading line: its text and the line ending
// before the next line (a soft break, mostly folded into the text), and
// one more for every this many bytes of it, which on real documents covers
// their emphasis, code and links. (Counted as one, the list of a long
// table read as a paragraph grew by half at its end: its lines are dense.)
constexpr size_t kTextEventsPerLine = 2;
constexpr size_t kBytesPerInlineEvent = 24;

}  // namespace

NodeArena::~NodeArena() {
  for (Node* chunk : chunks_) ::operator delete(chunk);
}

void NodeArena::release_below(uint32_t index,
                              const std::vector<uint32_t>& keep) {
  const uint32_t below = index >> kChunkBits;
  size_t k = 0;
  uint32_t first_held = below;
  for (uint32_t c = first_held_; c < below; ++c) {
    if (chunks_[c] == nullptr) continue;
    while (k < keep.size() && (keep[k] >> kChunkBits) < c) ++k;
    if (k < keep.size() && (keep[k] >> kChunkBits) == c) {
      if (first_held == below) first_held = c;
      continue;
    }
    ::operator delete(chunks_[c]);
    chunks_[c] = nullptr;
  }
  first_held_ = first_held;
}

uint32_t NodeArena::add() {
  if ((size_ & kChunkMask) == 0) {
    chunks_.push_back(
        static_cast<Node*>(::operator new(sizeof(Node) << kChunkBits)));
  }
  new (&chunks_.back()[size_ & kChunkMask]) Node();
  return size_++;
}

uint32_t BlockParser::add_child(uint32_t parent, NodeKind kind,
                                uint32_t offset, uint32_t start_line) {
  // Blocks the line did not continue close first, then any block that
  // cannot hold the new one, and so on upwards.
  close_unmatched();
  while (!can_contain(nodes_[parent].kind, kind)) {
    parent = finalize(parent, line_number_ - 1);
  }
  const uint32_t index = nodes_.add();
  Node& child = nodes_[index];
  child.kind = kind;
  child.parent = parent;
  child.offset = offset;
  child.start_line = start_line != 0 ? start_line : line_number_;
  if (!holds_blocks(kind)) {
    child.line_begin = child.line_end = static_cast<uint32_t>(lines_.size());
  }
  // Streaming, a list is tight until a blank line shows between two of its
  // items or two blocks of an item (see note_gap).
  if (kind == NodeKind::List) child.tight = streaming_;
  Node& p = nodes_[parent];
  if (p.last_child != kNoNode) {
    if (!nodes_[p.last_child].vanished) p.live_earlier = true;
    nodes_[p.last_child].next = index;
    if (streaming_) note_gap(parent, p.last_child, index);
  } else {
    p.first_child = index;
  }
  p.last_child = index;
  p.had_child = true;
  tip_ = index;
  if (streaming_) {
    open_path_.push_back(index);
    enter_at_.push_back(0);
    if (kind == NodeKind::List) {
      open_lists_.push_back({index, open_path_.size() - 1, omitted_.size()});
    }
    if (NodeArena::chunk_of(index) != NodeArena::chunk_of(index - 1)) {
      release_closed_nodes(index);
    }
  }
  return index;
}

void BlockParser::note_gap(uint32_t parent, uint32_t previous,
                           uint32_t child) {
  // The blocks end at their last non-blank line (items at their last
  // block), so a gap in line numbers is a blank line; finalize_list asks
  // the same of the whole tree.
  const Node& p = nodes_[parent];
  uint32_t list = kNoNode;
  if (p.kind == NodeKind::List) list = parent;
  if (p.kind == NodeKind::ListItem) list = p.parent;
  if (list == kNoNode) return;
  if (nodes_[list].tight &&
      nodes_[previous].end_line + 1 != nodes_[child].start_line) {
    nodes_[list].tight = false;
    restore_omitted_paragraphs();
  }
}

void BlockParser::release_closed_nodes(uint32_t newest) {
  // The nodes a streaming parse reads again are the open ones (and the
  // last child of the tip, which is read only before a node is added).
  // A path this deep holds most nodes anyway, and walking it at every
  // chunk would cost more than it frees.
  if (open_path_.size() > kMaxReleasePath) return;
  nodes_.release_below(newest, open_path_);
}

void BlockParser::push_line(LineSpan line, uint8_t pad) {
  // Streaming, the lines of a closed block are dropped, so the vectors
  // hold about the lines of one block: they grow by doubling, but never
  // past the lines the source can have.
  if (lines_.size() == lines_.capacity()) {
    const size_t grown = std::max(lines_.capacity() * 2, kFirstLines);
    lines_.reserve(std::min(grown, line_bound_));
    pads_.reserve(lines_.capacity());
  }
  lines_.push_back(line);
  pads_.push_back(pad);
}

void BlockParser::close_unmatched() {
  if (all_closed_) return;
  while (tip_ != last_matched_) tip_ = finalize(tip_, line_number_ - 1);
  all_closed_ = true;
}

size_t BlockParser::resolve_definitions(uint32_t paragraph, bool defer) {
  Node& n = nodes_[paragraph];
  const size_t count = n.line_end - n.line_begin;
  if (count == 0) return 0;
  size_t read = 0;
  const size_t used =
      parse_reference_definitions(src_, lines_.data() + n.line_begin, count,
                                  defer ? scratch_refs_ : refs_, doc_, gfm_,
                                  &read);
  if (defer && used > 0) {
    deferred_.push_back({n.line_begin, static_cast<uint32_t>(read)});
  }
  n.line_begin += static_cast<uint32_t>(used);
  return count - used;
}

void BlockParser::add_deferred_definitions() {
  // The same lines parse to the same definitions: each one ends at a line
  // end within them (its title, in GFM, on the lines read after), and what
  // lies beyond never made one longer.
  for (const DeferredDefinitions& d : deferred_) {
    parse_reference_definitions(src_, lines_.data() + d.line_begin,
                                d.line_count, refs_, doc_, gfm_);
  }
}

size_t BlockParser::inline_estimate(const Node& n) const {
  if (n.line_end == n.line_begin) return 0;
  // The line spans of a block lie in source order.
  return (n.line_end - n.line_begin) * kTextEventsPerLine - 1 +
         (lines_[n.line_end - 1].offset + lines_[n.line_end - 1].length -
          lines_[n.line_begin].offset) /
             kBytesPerInlineEvent;
}

void BlockParser::count_events(const Node& n) {
  // Every block but a vanished paragraph (or one in a tight item, taken off
  // by finalize_list) makes an enter and a leave event, a code or HTML line
  // one event; the inline content of the other lines is estimated.
  if (n.vanished || n.kind == NodeKind::Document) return;
  event_estimate_ += 2;
  switch (n.kind) {
    case NodeKind::Paragraph:
    case NodeKind::Heading: {
      const size_t inline_events = inline_estimate(n);
      event_estimate_ += inline_events;
      largest_inline_estimate_ =
          std::max(largest_inline_estimate_, inline_events);
      break;
    }
    case NodeKind::CodeBlock:
    case NodeKind::HtmlBlock:
      event_estimate_ += n.line_end - n.line_begin;
      break;
    case NodeKind::Document:
    case NodeKind::BlockQuote:
    case NodeKind::List:
    case NodeKind::ListItem:
    case NodeKind::ThematicBreak:
    case NodeKind::Table:
    case NodeKind::TableRow:
    case NodeKind::FootnoteDefinition:
      break;
  }
}

uint32_t BlockParser::finalize(uint32_t node, uint32_t end_line) {
  Node& n = nodes_[node];
  const uint32_t parent = n.parent;
  if (!n.open) return parent;
  n.open = false;
  n.end_line = end_line;
  finalize_kind(node);
  count_events(n);
  if (streaming_) stream_closed(node);
  return parent;
}

void BlockParser::finalize_kind(uint32_t node) {
  Node& n = nodes_[node];
  switch (n.kind) {
    case NodeKind::Paragraph: {
      // A paragraph made only of link reference definitions disappears.
      const uint32_t before = n.line_begin;
      const size_t left = n.level == kTablePreamble
                              ? n.line_end - n.line_begin
                              : resolve_definitions(node, true);
      bool blank = true;
      for (uint32_t i = n.line_begin; i < n.line_end && blank; ++i) {
        blank = is_edge_blank(src_, lines_[i]);
      }
      n.vanished = left == 0 || (n.line_begin != before && blank);
      // In GFM the item it leaves empty ends at the next blank line,
      // which therefore walks the open blocks again.
      if (n.vanished && gfm_) blank_through_item_ = false;
      break;
    }
    case NodeKind::CodeBlock:
      // https://spec.commonmark.org/0.31.2/#indented-code-blocks: trailing
      // blank lines are not part of an indented code block.
      if (!n.fenced) {
        while (n.line_end > n.line_begin &&
               is_blank_span(src_, lines_[n.line_end - 1])) {
          --n.line_end;
        }
        // Every line of an indented code block is one content line.
        n.end_line = n.start_line + (n.line_end - n.line_begin) - 1;
      }
      break;
    case NodeKind::List:
      n.end_line = nodes_[n.last_child].end_line;
      // Streaming, note_gap has decided it, and the items are gone.
      if (!streaming_) finalize_list(node);
      break;
    case NodeKind::ListItem:
    case NodeKind::FootnoteDefinition:
      // An item ends with its last block (not with blank lines after it).
      n.end_line = n.last_child != kNoNode ? nodes_[n.last_child].end_line
                                           : n.start_line;
      break;
    case NodeKind::Document:
    case NodeKind::Heading:
    case NodeKind::BlockQuote:
    case NodeKind::HtmlBlock:
    case NodeKind::ThematicBreak:
    case NodeKind::Table:
    case NodeKind::TableRow:
      break;
  }
}

void BlockParser::finalize_list(uint32_t list) {
  // https://spec.commonmark.org/0.31.2/#loose: a list is loose when items
  // are separated by blank lines or an item directly holds two blocks with
  // a blank line between them. Blocks end at their last non-blank line
  // (items at their last block), so a gap in line numbers is a blank line.
  auto gap_after = [this](uint32_t node) {
    const uint32_t next = nodes_[node].next;
    return next != kNoNode &&
           nodes_[node].end_line + 1 != nodes_[next].start_line;
  };
  bool tight = true;
  size_t paragraphs = 0;  // directly in the items
  for (uint32_t item = nodes_[list].first_child; item != kNoNode && tight;
       item = nodes_[item].next) {
    if (gap_after(item)) tight = false;
    for (uint32_t sub = nodes_[item].first_child; sub != kNoNode && tight;
         sub = nodes_[sub].next) {
      if (gap_after(sub)) tight = false;
      const Node& n = nodes_[sub];
      paragraphs += n.kind == NodeKind::Paragraph && !n.vanished;
    }
  }
  nodes_[list].tight = tight;
  // The paragraphs directly in the items of a tight list make no events.
  if (tight) event_estimate_ -= 2 * paragraphs;
}

size_t BlockParser::inline_room(const Node& n) const {
  const size_t room = std::min(inline_estimate(n) + 1, kInlineRoom);
  if (!streaming_ || n.line_end == n.line_begin) return room;
  // Streaming, the list grows by its estimate of the rest (grow_events),
  // which the inline parser does not know: the room of a short paragraph
  // is made enough for any content (four events a byte and two a line,
  // the inline parser's own sure bound, and the event that closes it).
  const LineSpan& last = lines_[n.line_end - 1];
  const size_t bytes = last.offset + last.length - lines_[n.line_begin].offset;
  if (bytes > kShortParagraphBytes) return room;
  return std::max(room, 4 * bytes + 2 * (n.line_end - n.line_begin) + 2);
}

bool BlockParser::in_tight_item(uint32_t node) const {
  const uint32_t item = nodes_[node].parent;
  if (item == kNoNode || nodes_[item].kind != NodeKind::ListItem) return false;
  // Streaming, the list is open: tight so far.
  return nodes_[nodes_[item].parent].tight;
}

bool BlockParser::omit_streamed_paragraph(uint32_t node) {
  // The paragraph's list may still turn loose (note_gap), which brings its
  // EnterBlock and LeaveBlock back from what is kept here: a paragraph of
  // one short line costs its record instead of two events.
  if (omission_off_) return false;
  const OpenList& list = open_lists_.back();
  const size_t at = doc_.events.size() - enter_at_[list.depth];
  if (at > UINT32_MAX) {
    // Too far into the list to be recorded: its events are made, and
    // taken out in a pass over the top-level block if the list stays
    // tight.
    drop_pending_ = true;
    return false;
  }
  const Node& n = nodes_[node];
  if (omitted_.size() == omitted_.capacity()) {
    omitted_.reserve(std::max(estimate_rest(omitted_.size(), omitted_.capacity()),
                              omitted_.size() + 1));
  }
  omitted_.push_back({static_cast<uint32_t>(at), n.offset, n.end_line});
  return true;
}

void BlockParser::restore_omitted_paragraphs() {
  // A list has turned loose: the paragraphs recorded so far, its own and
  // those of the open lists around it, get their EnterBlock and LeaveBlock
  // back in one pass from the end. A paragraph's content is the inline
  // events from where it was recorded to the next block event (an item
  // holds two paragraphs only with a blank line or a block between them).
  // No paragraph goes without them after that in this top-level block:
  // restoring list after list could move the same events once for each
  // list around them; the lists that end tight lose them again in one pass
  // at its end (drop_tight_paragraphs).
  omission_off_ = true;
  drop_pending_ = true;
  const size_t count = omitted_.size();
  if (count == 0) return;
  // Each record's place, from its list's EnterBlock; the records are in
  // document order.
  std::vector<size_t>& places = restore_places_;
  places.clear();
  for (size_t k = 0; k < open_lists_.size(); ++k) {
    const size_t end = k + 1 < open_lists_.size()
                           ? open_lists_[k + 1].first_omitted
                           : count;
    const size_t base = enter_at_[open_lists_[k].depth];
    for (size_t j = open_lists_[k].first_omitted; j < end; ++j) {
      places.push_back(base + omitted_[j].at);
    }
    open_lists_[k].first_omitted = 0;
  }
  reserve_events(2 * count);
  std::vector<Event>& events = doc_.events;
  size_t read = events.size();
  events.resize(read + 2 * count);
  Event* ev = events.data();
  size_t write = events.size();
  auto is_block = [](const Event& e) {
    return e.type == EventType::EnterBlock || e.type == EventType::LeaveBlock;
  };
  for (size_t j = count; j-- > 0;) {
    const OmittedParagraph& p = omitted_[j];
    const size_t start = places[j];
    size_t end = start;
    while (end < read && !is_block(ev[end])) ++end;
    std::copy_backward(ev + end, ev + read, ev + write);
    write -= read - end;
    ev[--write] = Event{EventType::LeaveBlock, false,
                        static_cast<uint8_t>(BlockKind::Paragraph), 0,
                        p.offset, 0, p.end_line};
    std::copy_backward(ev + start, ev + end, ev + write);
    write -= end - start;
    ev[--write] = Event{EventType::EnterBlock, false,
                        static_cast<uint8_t>(BlockKind::Paragraph), 0,
                        p.offset, 0, 0};
    read = start;
  }
  // The open blocks whose EnterBlock came after some of the paragraphs
  // moved with them.
  for (size_t i = 1; i < entered_depth_; ++i) {
    const size_t before =
        std::upper_bound(places.begin(), places.end(), enter_at_[i]) -
        places.begin();
    enter_at_[i] += 2 * before;
  }
  omitted_.clear();
}

void BlockParser::push_block_event(EventType type, BlockKind kind,
                                   uint16_t flags, uint32_t offset,
                                   uint32_t length, uint32_t data) {
  // Written in place, not copied from a temporary (see NodeArena::add).
  reserve_events(1);
  Event& e = doc_.events.emplace_back();
  e.type = type;
  e.kind = static_cast<uint8_t>(kind);
  e.flags = flags;
  e.offset = offset;
  e.length = length;
  e.data = data;
}

void BlockParser::enter(uint32_t node) {
  const Node& n = nodes_[node];
  if (n.vanished) return;
  auto push = [&](BlockKind kind, uint16_t flags, uint32_t length,
                  uint32_t data) {
    push_block_event(EventType::EnterBlock, kind, flags, n.offset, length,
                     data);
  };
  // A block that holds blocks has no content lines.
  const bool has_lines = !holds_blocks(n.kind);
  const LineSpan* lines = lines_.data() + (has_lines ? n.line_begin : 0);
  size_t count = has_lines ? n.line_end - n.line_begin : 0;
  if (n.kind == NodeKind::Paragraph || n.kind == NodeKind::Heading) {
    size_t first = n.line_begin;
    if (gfm_) {
      trim_c_edges(src_, lines_.data(), &first, &count);
    } else {
      trim_edge_space(src_, lines_.data(), &first, &count);
    }
    lines = lines_.data() + first;
  }
  const GfmInlines gfm{&footnote_map_,
                       pads_.data() + (lines - lines_.data())};
  const GfmInlines* inlines = gfm_ ? &gfm : nullptr;
  switch (n.kind) {
    case NodeKind::Paragraph:
      paragraph_omitted_ =
          in_tight_item(node) && (!streaming_ || omit_streamed_paragraph(node));
      if (!paragraph_omitted_) push(BlockKind::Paragraph, 0, n.length, 0);
      reserve_events(inline_room(n));
      parse_inlines(src_, lines, count, refs_, doc_, inlines,
                    inline_growth_target(n));
      return;
    case NodeKind::Heading:
      push(BlockKind::Heading,
           static_cast<uint16_t>(n.level | (n.setext ? kSetextHeading : 0)),
           n.length, n.setext ? static_cast<uint8_t>(n.fence_char) : 0);
      if (count > 0) {
        reserve_events(inline_room(n));
        parse_inlines(src_, lines, count, refs_, doc_, inlines,
                      inline_growth_target(n));
      }
      return;
    case NodeKind::Table:
      push(BlockKind::Table, static_cast<uint16_t>(n.length), 0,
           n.first_align);
      return;
    case NodeKind::TableRow: {
      const LineSpan line = lines_[n.line_begin];
      push_block_event(EventType::EnterBlock, BlockKind::TableRow,
                       n.level == 1 ? kTableHeader : 0, line.offset,
                       line.length, 0);
      const Node& table = nodes_[n.parent];
      emit_table_cells(n, table.length);
      return;
    }
    case NodeKind::FootnoteDefinition: {
      const Definition* label =
          footnote_map_.find(src_.substr(n.offset, n.length));
      push(BlockKind::FootnoteDefinition, 0, n.length,
           label != nullptr ? label->index : 0);
      return;
    }
    case NodeKind::BlockQuote:
      push(BlockKind::BlockQuote, 0, n.length, 0);
      return;
    case NodeKind::List:
      push(BlockKind::List,
           static_cast<uint16_t>(static_cast<uint8_t>(n.marker) |
                                 (n.tight ? kTightList : 0)),
           n.length, n.start);
      return;
    case NodeKind::ListItem:
      // The flags' low byte is the item's content indentation (< 20).
      push(BlockKind::ListItem,
           static_cast<uint16_t>(n.task << 8 | (n.marker_offset + n.padding)),
           n.length, 0);
      return;
    case NodeKind::CodeBlock:
    case NodeKind::HtmlBlock: {
      const bool code = n.kind == NodeKind::CodeBlock;
      if (code) {
        push(BlockKind::CodeBlock, static_cast<uint8_t>(n.fence_char),
             n.fenced ? n.length : 0, n.fence_length);
      } else {
        push(BlockKind::HtmlBlock, n.html_type, 0, 0);
      }
      const uint8_t text_kind =
          static_cast<uint8_t>(code ? TextKind::CodeLine : TextKind::HtmlLine);
      reserve_events(n.line_end - n.line_begin);
      for (uint32_t i = n.line_begin; i < n.line_end; ++i) {
        Event& e = doc_.events.emplace_back();
        e.type = EventType::Text;
        e.kind = text_kind;
        e.flags = 0;
        e.offset = lines_[i].offset;
        e.length = lines_[i].length;
        e.data = pads_[i];
      }
      return;
    }
    case NodeKind::ThematicBreak:
      push(BlockKind::ThematicBreak, 0, n.length, 0);
      return;
    case NodeKind::Document:
      return;
  }
}

void BlockParser::leave(uint32_t node) {
  const Node& n = nodes_[node];
  if (n.vanished) return;
  BlockKind kind = BlockKind::Paragraph;
  switch (n.kind) {
    case NodeKind::Paragraph:
      if (streaming_ ? paragraph_omitted_ : in_tight_item(node)) return;
      kind = BlockKind::Paragraph;
      break;
    case NodeKind::Heading:
      kind = BlockKind::Heading;
      break;
    case NodeKind::BlockQuote:
      kind = BlockKind::BlockQuote;
      break;
    case NodeKind::List:
      kind = BlockKind::List;
      break;
    case NodeKind::ListItem:
      kind = BlockKind::ListItem;
      break;
    case NodeKind::CodeBlock:
      kind = BlockKind::CodeBlock;
      break;
    case NodeKind::HtmlBlock:
      kind = BlockKind::HtmlBlock;
      break;
    case NodeKind::ThematicBreak:
      kind = BlockKind::ThematicBreak;
      break;
    case NodeKind::Table:
      kind = BlockKind::Table;
      break;
    case NodeKind::TableRow:
      kind = BlockKind::TableRow;
      break;
    case NodeKind::FootnoteDefinition:
      kind = BlockKind::FootnoteDefinition;
      break;
    case NodeKind::Document:
      return;
  }
  push_block_event(EventType::LeaveBlock, kind, 0, n.offset, 0, n.end_line);
}

void BlockParser::grow_events(size_t more) {
  if (streaming_) {
    grow_streamed_events(more);
    return;
  }
  // The list grows by half towards the estimate that finalize() and
  // finalize_list() kept (see count_events), never twice: it is the largest
  // thing a parse makes. It is not reserved whole at once, because the
  // block tree it is made from is given back as the walk leaves it behind;
  // so the tree and the list are never both whole.
  std::vector<Event>& events = doc_.events;
  const size_t need = events.size() + more;
  // While the tree weighs more than the list, a step of a quarter keeps
  // the old list, the new one and the tree left about as large as the
  // whole tree was (growing by half, the step that copies least, the three
  // pass it by a fifth where the nodes are most of a parse).
  size_t target = events.capacity() +
                  events.capacity() / (tree_weighs_more_ ? kTreeGrowthShare
                                                         : kGrowthShare);
  // Past the estimate the list grows by half on its own, and so does a
  // list handed on in pieces (for a piece larger than the rest).
  if (sink_ == nullptr && event_estimate_ > events.capacity()) {
    target = std::min(std::max(target, kFirstEvents), event_estimate_);
  }
  events.reserve(std::max(need, target));
}

size_t BlockParser::inline_growth_target(const Node& n) const {
  const std::vector<Event>& events = doc_.events;
  if (streaming_) return estimate_rest(events.size(), events.capacity());
  // Handed on in pieces, the list holds one piece and the block that ends
  // it, whatever the document's size, so it grows by half from there: its
  // events are no measure of the source before the block (taken for it,
  // they sized the list of a 20 MB document for all of its events).
  if (sink_ != nullptr) return 0;
  // Emitted from the whole tree, the events so far are those of the
  // source before this block, which sizes the rest as a streaming parse
  // does; the estimate counted as blocks closed guesses the inline
  // content of long lines of spans (a table read as a paragraph) low.
  const size_t done = n.offset;
  if (done < kEstimateAfterBytes) return 0;
  size_t estimate = static_cast<size_t>(static_cast<double>(events.size()) *
                                        static_cast<double>(src_.size()) /
                                        done);
  estimate += estimate / kEstimateMarginShare;
  return std::max(estimate,
                  events.capacity() + events.capacity() / kLeastGrowthShare);
}

size_t BlockParser::estimate_rest(size_t size, size_t capacity) const {
  size_t target = capacity + capacity / kGrowthShare;
  const size_t done = line_start_ > piece_source_start_
                          ? line_start_ - piece_source_start_
                          : 0;
  if (done >= kEstimateAfterBytes) {
    const size_t rest = src_.size() - piece_source_start_;
    size_t estimate = static_cast<size_t>(static_cast<double>(size) *
                                          static_cast<double>(rest) / done);
    estimate += estimate / kEstimateMarginShare;
    // A piece handed on holds one top-level block, which may end soon.
    if (sink_ != nullptr) {
      estimate = std::min(estimate, capacity * kPieceEstimateGrowth);
    }
    target = std::max(estimate, capacity + capacity / kLeastGrowthShare);
  }
  return target;
}

void BlockParser::grow_streamed_events(size_t more) {
  // The events are made as the source is read, so the list is sized by
  // the events per byte so far, for the rest of the source too, and a
  // share more: on a document of short lines (a million list items) it
  // grows about once, instead of holding its old and its new copy, half
  // again as large, near its end. Before enough bytes are read to say,
  // and at least, it grows by a share of itself.
  std::vector<Event>& events = doc_.events;
  events.reserve(std::max(events.size() + more,
                          estimate_rest(events.size(), events.capacity())));
}

void BlockParser::reserve_first_events() {
  reserve_events(std::min(src_.size() / kFirstEventBytes + kInlineRoom,
                          sink_ != nullptr ? kPieceEvents : kFirstEvents));
}

void BlockParser::enter_open_blocks(size_t depth) {
  for (size_t i = entered_depth_; i < depth; ++i) {
    enter_at_[i] = doc_.events.size();
    enter(open_path_[i]);
  }
  entered_depth_ = std::max(entered_depth_, depth);
}

void BlockParser::stream_closed(uint32_t node) {
  // The blocks open at any time are a chain, each the last child of the
  // one above, and a block closes only once those below it have: so a
  // block's events come out in document order when a container's
  // EnterBlock is made before its first content, a leaf's events as it
  // closes, and a container's LeaveBlock as it closes.
  if (node == 0) return;
  const Node& n = nodes_[node];
  const size_t depth = open_path_.size();
  if (holds_blocks(n.kind)) {
    enter_open_blocks(depth);
    if (n.kind == NodeKind::List) {
      // Its EnterBlock was made before its tightness was known (the other
      // containers' fields are set as they open, a table's columns before
      // its header row closes).
      Event& e = doc_.events[enter_at_[depth - 1]];
      e.flags = static_cast<uint16_t>(static_cast<uint8_t>(n.marker) |
                                      (n.tight ? kTightList : 0));
      // Tight, its paragraphs stay without their block events.
      omitted_.resize(open_lists_.back().first_omitted);
      open_lists_.pop_back();
    }
  } else {
    enter_open_blocks(depth - 1);
    enter(node);
    // Its lines are done with (unless a row went on from the last one).
    if (n.line_end == lines_.size()) {
      lines_.resize(n.line_begin);
      pads_.resize(n.line_begin);
    }
  }
  leave(node);
  const uint32_t parent = n.parent;
  open_path_.pop_back();
  enter_at_.pop_back();
  entered_depth_ = std::min(entered_depth_, open_path_.size());
  if (parent == 0) end_top_level_block();
}

void BlockParser::end_top_level_block() {
  if (drop_pending_) {
    drop_tight_paragraphs(top_start_);
    drop_pending_ = false;
  }
  omission_off_ = false;
  if (sink_ != nullptr && doc_.events.size() >= kPieceEvents) {
    hand_on_piece();
    piece_source_start_ = line_start_;
  }
  top_start_ = doc_.events.size();
}

void BlockParser::drop_tight_paragraphs(size_t from) {
  // A paragraph directly in an item is written as its EnterBlock and
  // LeaveBlock before its list is known to be tight; the paragraphs of
  // tight lists lose them here, in one pass over the top-level block. A
  // paragraph holds no blocks, so its LeaveBlock is the next one.
  enum : uint8_t { kOther, kTight, kTightItem };
  std::vector<Event>& events = doc_.events;
  std::vector<uint8_t>& open = open_marks_;
  open.clear();
  size_t write = from;
  bool in_dropped = false;
  for (size_t read = from; read < events.size(); ++read) {
    const Event e = events[read];
    bool drop = false;
    if (e.type == EventType::EnterBlock) {
      const bool under_tight_item = !open.empty() && open.back() == kTightItem;
      if (e.block() == BlockKind::Paragraph && under_tight_item) {
        drop = in_dropped = true;
      } else if (e.block() == BlockKind::List) {
        open.push_back((e.flags & kTightList) != 0 ? kTight : kOther);
      } else if (e.block() == BlockKind::ListItem) {
        open.push_back(!open.empty() && open.back() == kTight ? kTightItem
                                                              : kOther);
      } else {
        open.push_back(kOther);
      }
    } else if (e.type == EventType::LeaveBlock) {
      if (in_dropped) {
        drop = true;
        in_dropped = false;
      } else {
        open.pop_back();
      }
    }
    if (!drop) events[write++] = e;
  }
  events.resize(write);
}

void BlockParser::hand_on_piece() {
  // The links go with their events; the strings, table alignments and
  // footnotes they refer to stay (they are few, and referred to by index
  // or by view).
  sink_->take(src_, doc_);
  handed_on_ = true;
  doc_.events.clear();
  doc_.links.clear();
}

void BlockParser::emit() {
  // A tree larger than the list it makes (a node or two a short line) is
  // given back as the list grows; otherwise the list is reserved whole.
  const bool tree_weighs_more =
      size_t{nodes_.size()} * sizeof(Node) > event_estimate_ * sizeof(Event);
  tree_weighs_more_ = tree_weighs_more;
  // Handed on in pieces, the list holds a piece at a time (a paragraph's
  // events are never split, so a piece can be larger).
  // A paragraph that is most of the document is left out of the list
  // reserved first: its inline parse sizes the list by what it found, and
  // the guess is not held beside its nodes and delimiters meanwhile.
  const size_t first_estimate =
      largest_inline_estimate_ > event_estimate_ / kDominantShare
          ? event_estimate_ - largest_inline_estimate_
          : event_estimate_;
  if (sink_ != nullptr) {
    reserve_events(std::min(event_estimate_, kPieceEvents));
  } else {
    reserve_events(tree_weighs_more
                       ? std::min(first_estimate / kFirstEventsShare, kFirstEvents)
                       : first_estimate);
  }
  // Depth-first walk over the links, without recursion: nesting depth is
  // bounded only by the input size. The nodes are made in the order of the
  // walk, so every chunk of them below the node entered is done with, but
  // for the chunks of the nodes on the way down to it.
  std::vector<uint32_t> path;
  uint32_t chunk = 0;
  uint32_t n = nodes_[0].first_child;
  while (n != kNoNode) {
    if (NodeArena::chunk_of(n) != chunk) {
      chunk = NodeArena::chunk_of(n);
      nodes_.release_below(n, path);
    }
    enter(n);
    if (holds_blocks(nodes_[n].kind) && nodes_[n].first_child != kNoNode) {
      path.push_back(n);
      n = nodes_[n].first_child;
      continue;
    }
    for (;;) {
      leave(n);
      if (sink_ != nullptr && doc_.events.size() >= kPieceEvents &&
          doc_.events.back().type == EventType::LeaveBlock) {
        hand_on_piece();
      }
      if (nodes_[n].next != kNoNode) {
        n = nodes_[n].next;
        break;
      }
      if (path.empty()) {
        n = kNoNode;
        break;
      }
      n = path.back();
      path.pop_back();
    }
  }
  if (sink_ != nullptr) hand_on_piece();
}

}  // namespace tidymark
