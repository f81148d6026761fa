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

// Trims spaces, tabs, form feeds and vertical tabs from the start of the
// first line and the end of the last, dropping lines left empty.
void trim_ascii_edges(std::string_view src, LineSpan* lines, size_t* first,
                      size_t* count) {
  while (*count > 0) {
    LineSpan& line = lines[*first];
    while (line.length > 0 && is_edge_space(src[line.offset])) {
      ++line.offset;
      --line.length;
    }
    if (line.length > 0) break;
    ++*first;
    --*count;
  }
  while (*count > 0) {
    LineSpan& line = lines[*first + *count - 1];
    while (line.length > 0 &&
           is_edge_space(src[line.offset + line.length - 1])) {
      --line.length;
    }
    if (line.length > 0) break;
    --*count;
  }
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

// The events of a paragraph or heading line: its text and the line ending
// (a soft break) before the next line, and one more for every this many
// bytes of it, which on real documents covers their emphasis, code and
// links.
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
                                uint32_t offset) {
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
  child.start_line = line_number_;
  if (!holds_blocks(kind)) {
    child.line_begin = child.line_end = static_cast<uint32_t>(lines_.size());
  }
  Node& p = nodes_[parent];
  if (p.last_child != kNoNode) {
    if (!nodes_[p.last_child].vanished) p.live_earlier = true;
    nodes_[p.last_child].next = index;
  } else {
    p.first_child = index;
  }
  p.last_child = index;
  p.had_child = true;
  tip_ = index;
  return index;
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
  const size_t used =
      parse_reference_definitions(src_, lines_.data() + n.line_begin, count,
                                  defer ? scratch_refs_ : refs_, doc_, gfm_);
  if (defer && used > 0) {
    deferred_.push_back({n.line_begin, static_cast<uint32_t>(used)});
  }
  n.line_begin += static_cast<uint32_t>(used);
  return count - used;
}

void BlockParser::add_deferred_definitions() {
  // The same lines parse to the same definitions: each one ends at a line
  // end within them, and what lies beyond never made one longer.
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
      finalize_list(node);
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
  return std::min(inline_estimate(n) + 1, kInlineRoom);
}

bool BlockParser::in_tight_item(uint32_t node) const {
  const uint32_t item = nodes_[node].parent;
  if (item == kNoNode || nodes_[item].kind != NodeKind::ListItem) return false;
  return nodes_[nodes_[item].parent].tight;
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
    trim_edge_space(src_, lines_.data(), &first, &count);
    lines = lines_.data() + first;
  }
  const GfmInlines gfm{&footnote_map_,
                       pads_.data() + (lines - lines_.data())};
  const GfmInlines* inlines = gfm_ ? &gfm : nullptr;
  switch (n.kind) {
    case NodeKind::Paragraph:
      if (!in_tight_item(node)) push(BlockKind::Paragraph, 0, n.length, 0);
      reserve_events(inline_room(n));
      parse_inlines(src_, lines, count, refs_, doc_, inlines);
      return;
    case NodeKind::Heading:
      push(BlockKind::Heading,
           static_cast<uint16_t>(n.level | (n.setext ? kSetextHeading : 0)),
           n.length, n.setext ? static_cast<uint8_t>(n.fence_char) : 0);
      if (count > 0) {
        reserve_events(inline_room(n));
        parse_inlines(src_, lines, count, refs_, doc_, inlines);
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
      if (in_tight_item(node)) return;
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

void BlockParser::hand_on_piece() {
  // The links go with their events; the strings, table alignments and
  // footnotes they refer to stay (they are few, and referred to by index
  // or by view).
  sink_->take(src_, doc_);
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
