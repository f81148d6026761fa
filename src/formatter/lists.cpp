// Lists and list items: "-" bullets and renumbered ordered items, tight,
// with the item's content indented to its marker's width. A list right
// after a list of the same type switches its marker so the two stay apart.
#include <algorithm>
#include <string>

#include "formatter/formatter_impl.h"

namespace tidymark {

namespace {

constexpr uint16_t kMarkerMask = 0xFF;

bool is_ordered_marker(char c) { return c == '.' || c == ')'; }

}  // namespace

size_t Formatter::skip_empty_quote(size_t index) const {
  const std::vector<Event>& events = doc_.events;
  size_t depth = 0;
  for (size_t i = index; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.type == EventType::EnterBlock && e.block() == BlockKind::BlockQuote) {
      ++depth;
    } else if (e.type == EventType::LeaveBlock &&
               e.block() == BlockKind::BlockQuote && depth > 0) {
      if (--depth == 0) return i + 1;
    } else {
      break;
    }
  }
  return index;
}

bool Formatter::first_item_fills_marker_line(size_t list_index) const {
  // A nested list right after paragraph text needs no blank line only when
  // its first item has content on the marker line: an empty marker line
  // would be read as a setext underline or as paragraph text.
  const std::vector<Event>& events = doc_.events;
  size_t k = list_index + 2;
  // Empty block quotes at the item's start write nothing, so what follows
  // them decides (else the next format, without them, would decide anew).
  while (k < events.size()) {
    const size_t after = skip_empty_quote(k);
    if (after == k) break;
    k = after;
  }
  if (k >= events.size()) return false;
  const Event& e = events[k];
  switch (e.type) {
    case EventType::EnterSpan:
    case EventType::Text:
      return true;
    case EventType::LeaveSpan:
    case EventType::LeaveBlock:
      return false;
    case EventType::EnterBlock:
      return e.block() != BlockKind::List &&
             e.block() != BlockKind::BlockQuote &&
             e.block() != BlockKind::ListItem;
  }
  return false;
}

void Formatter::enter_list(size_t index) {
  const Event& e = doc_.events[index];
  const bool ordered =
      is_ordered_marker(static_cast<char>(e.flags & kMarkerMask));
  Container& parent = containers_.back();
  char marker = ordered ? '.' : '-';
  if (parent.last == Last::List && parent.last_ordered == ordered) {
    // Two lists in a row with the same marker would join into one.
    if (ordered) {
      marker = parent.last_marker == '.' ? ')' : '.';
    } else {
      marker = parent.last_marker == '-' ? '*' : '-';
    }
  }
  if (parent.is_item && !writer_.top_started()) {
    // A list as an item's first block starts on the line after the marker.
    writer_.begin_line();
  } else if (!(parent.is_item && parent.last == Last::Paragraph &&
               first_item_fills_marker_line(index))) {
    writer_.request_blank_line();
  }
  lists_.push_back(ListState{ordered, marker, 0});
}

void Formatter::leave_list() {
  const ListState list = lists_.back();
  lists_.pop_back();
  Container& c = containers_.back();
  c.last = Last::List;
  c.last_ordered = list.ordered;
  c.last_marker = list.marker;
}

void Formatter::enter_item(size_t index) {
  ListState& list = lists_.back();
  ++list.count;
  marker_.clear();
  if (list.ordered) {
    const uint64_t number =
        settings_.ordered_list_mode == OrderedListMode::One ? 1 : list.count;
    marker_.append(std::to_string(number));
  }
  marker_.push_back(list.marker);
  marker_.push_back(' ');
  const size_t indent = marker_.size();
  // A task item's box stays on the marker line, before its first word.
  const uint16_t flags = doc_.events[index].flags;
  if (flags & kTaskItem) marker_.append((flags & kTaskChecked) ? "[x] " : "[ ] ");
  writer_.push_item(marker_, indent, (flags & kTaskItem) != 0);
  containers_.push_back(Container{true, Last::Nothing, false, 0, false,
                                  (flags & kTaskChecked) != 0});
}

// Indentation of the lines of a footnote definition after its first: GitHub
// continues a definition with four columns.
constexpr size_t kFootnoteIndent = 4;

void Formatter::enter_footnote_definition(size_t index) {
  const Event& e = doc_.events[index];
  writer_.request_blank_line();
  marker_.assign("[^");
  marker_.append(source_.substr(e.offset, e.length));
  marker_.append("]: ");
  // Inside a block quote the empty lines between its blocks keep the
  // definition's indentation (see LineWriter::begin_line).
  writer_.push_item(marker_, kFootnoteIndent);
  containers_.push_back(
      Container{true, Last::Nothing, false, 0, false, false, true});
}

void Formatter::leave_item() {
  flush_inline();
  // An empty item is its marker line alone.
  if (!writer_.top_started()) writer_.begin_line();
  writer_.pop();
  containers_.pop_back();
  // An empty line goes on an item as on the HTML block left open in it.
  html_open_depth_ = std::min(html_open_depth_, containers_.size());
}

}  // namespace tidymark
