// What the meaning signature (meaning.cpp) reads of an event, kind by kind.
// The signature is a function of the event sequence in which each event
// contributes by its type, its kind and the fields listed here (and the
// type of the event after a text, which the sequence comparison covers);
// offsets count only through the source bytes they name. A field left out
// here is one meaning.cpp does not read for that kind: a list's tightness
// and start number, an item's indentation, a heading's setext form, an
// emphasis delimiter's character, a code span's backtick count, a fence's
// character and length, a reference link's label, a table's alignments. A change to what meaning.cpp reads changes this
// file too; test/cpp/reads_alike_test.cpp holds the pairs that must and
// must not read alike.
#include "meaning/reads_alike.h"

namespace tidymark {

namespace {

std::string_view bytes(const Event& e, const EventSide& side) {
  return side.source.substr(e.offset, e.length);
}

bool ordered_marker(uint16_t flags) {
  const char marker = static_cast<char>(flags & 0xFF);
  return marker == '.' || marker == ')';
}

// The link kinds the signature tells apart: it reads a kind only to know
// whether the text shows as written, whether "mailto:" or "http://" goes
// before the destination; the kinds made from a label or written inline
// read alike.
int link_class(LinkKind kind) {
  switch (kind) {
    case LinkKind::Inline:
    case LinkKind::Full:
    case LinkKind::Collapsed:
    case LinkKind::Shortcut:
      return 0;
    case LinkKind::Uri:
      return 1;
    case LinkKind::Email:
      return 2;
    case LinkKind::WwwLiteral:
      return 3;
    case LinkKind::UrlLiteral:
      return 4;
    case LinkKind::EmailLiteral:
      return 5;
  }
  return -1;
}

bool links_alike(const LinkDetail& a, const LinkDetail& b) {
  return link_class(a.kind) == link_class(b.kind) &&
         (a.kind != LinkKind::EmailLiteral ||
          (a.dest_delim == 0) == (b.dest_delim == 0)) &&
         a.dest == b.dest && a.title == b.title;
}

bool enter_blocks_alike(const Event& a, const EventSide& as, const Event& b,
                        const EventSide& bs) {
  switch (a.block()) {
    case BlockKind::Paragraph:
    case BlockKind::BlockQuote:
    case BlockKind::HtmlBlock:
    case BlockKind::ThematicBreak:
      return true;
    case BlockKind::Heading:
      return (a.flags & 0xFF) == (b.flags & 0xFF);
    case BlockKind::List:
      return ordered_marker(a.flags) == ordered_marker(b.flags);
    case BlockKind::ListItem: {
      constexpr uint16_t kTask = kTaskItem | kTaskChecked;
      return (a.flags & kTask) == (b.flags & kTask);
    }
    case BlockKind::Table:
      return a.flags == b.flags;
    case BlockKind::TableRow:
      return (a.flags & kTableHeader) == (b.flags & kTableHeader);
    case BlockKind::TableCell:
      return (a.flags & kTableExtraCell) == (b.flags & kTableExtraCell);
    case BlockKind::FootnoteDefinition:
      return bytes(a, as) == bytes(b, bs);
    case BlockKind::CodeBlock: {
      // The info string counts only for a fence that has one.
      const bool a_info = a.flags != 0 && a.length > 0;
      const bool b_info = b.flags != 0 && b.length > 0;
      return a_info == b_info && (!a_info || bytes(a, as) == bytes(b, bs));
    }
  }
  return false;
}

bool spans_alike(const Event& a, const EventSide& as, const Event& b,
                 const EventSide& bs) {
  switch (a.span()) {
    case SpanKind::Emphasis:
    case SpanKind::Strong:
    case SpanKind::Code:
    case SpanKind::Strikethrough:
      return true;
    case SpanKind::Link:
      return a.type == EventType::LeaveSpan ||
             links_alike(as.doc->links[a.data], bs.doc->links[b.data]);
    case SpanKind::Image: {
      // The image's end writes its title.
      const LinkDetail& la = as.doc->links[a.data];
      const LinkDetail& lb = bs.doc->links[b.data];
      return a.type == EventType::LeaveSpan ? la.title == lb.title
                                            : links_alike(la, lb);
    }
  }
  return false;
}

// The white space the signature collapses (meaning.cpp's
// is_collapsed_space).
bool collapses(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether `a` and `b` are the same but for the length of their runs of
// white space, which the signature writes as one space (or none at an end
// it trims, which it trims alike).
bool same_but_runs(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool space = collapses(a[i]);
    if (space != collapses(b[j])) return false;
    if (!space) {
      if (a[i++] != b[j++]) return false;
      continue;
    }
    while (i < a.size() && collapses(a[i])) ++i;
    while (j < b.size() && collapses(b[j])) ++j;
  }
  return i == a.size() && j == b.size();
}

bool texts_alike(const Event& a, const EventSide& as, const Event& b,
                 const EventSide& bs, bool runs_collapse) {
  switch (a.text()) {
    case TextKind::Normal: {
      const std::string_view ta = bytes(a, as);
      const std::string_view tb = bytes(b, bs);
      return ta == tb || (runs_collapse && same_but_runs(ta, tb));
    }
    case TextKind::InlineHtml:
    case TextKind::FootnoteReference:
      return bytes(a, as) == bytes(b, bs);
    case TextKind::Code:
    case TextKind::CodeLine:
    case TextKind::HtmlLine:
      return a.data == b.data && bytes(a, as) == bytes(b, bs);
    case TextKind::SoftBreak:
      return true;
    case TextKind::HardBreak:
      // Trimmed at a block's end when it is spaces, not a backslash.
      return (as.source[a.offset] == '\\') == (bs.source[b.offset] == '\\');
    case TextKind::FootnoteText: {
      if ((a.flags & kFootnoteTextGoesOn) != (b.flags & kFootnoteTextGoesOn)) {
        return false;
      }
      if (a.flags & kFootnoteTextGoesOn) return true;
      const bool a_raw = a.data == kFootnoteAsWritten;
      const bool b_raw = b.data == kFootnoteAsWritten;
      const std::string_view ta =
          a_raw ? bytes(a, as) : as.doc->footnote_texts[a.data];
      const std::string_view tb =
          b_raw ? bytes(b, bs) : bs.doc->footnote_texts[b.data];
      return ta == tb;
    }
  }
  return false;
}

inline bool events_alike(const Event& a, const EventSide& as, const Event& b,
                         const EventSide& bs, bool runs_collapse) {
  if (a.type != b.type || a.kind != b.kind) return false;
  switch (a.type) {
    case EventType::EnterBlock:
      return enter_blocks_alike(a, as, b, bs);
    case EventType::LeaveBlock:
      return true;
    case EventType::EnterSpan:
    case EventType::LeaveSpan:
      return spans_alike(a, as, b, bs);
    case EventType::Text:
      return texts_alike(a, as, b, bs, runs_collapse);
  }
  return false;
}

}  // namespace

bool reads_alike(const Event& a, const EventSide& as, const Event& b,
                 const EventSide& bs, bool runs_collapse) {
  return events_alike(a, as, b, bs, runs_collapse);
}

namespace {

bool is_block_event(const Event& e) {
  return e.type == EventType::EnterBlock || e.type == EventType::LeaveBlock;
}

bool is_inline_event(const Event& e) {
  return e.type == EventType::EnterSpan || e.type == EventType::Text;
}

bool is_paragraph(const Event& e, EventType type) {
  return e.type == type && e.block() == BlockKind::Paragraph;
}

bool in_item(const std::vector<uint8_t>& items) {
  return !items.empty() && items.back() != 0;
}

void follow(const Event& e, std::vector<uint8_t>* items) {
  if (e.type == EventType::EnterBlock) {
    items->push_back(e.block() == BlockKind::ListItem);
  } else if (e.type == EventType::LeaveBlock && !items->empty()) {
    items->pop_back();
  }
}

// Whether raw HTML text opens white space the signature keeps.
bool opens_kept_space(const Event& e, const EventSide& side) {
  return e.type == EventType::Text &&
         (e.text() == TextKind::InlineHtml || e.text() == TextKind::HtmlLine) &&
         bytes(e, side).find("<code") != std::string_view::npos;
}

}  // namespace

void EventMatch::begin(const EventSide& side, size_t first, size_t end,
                       bool runs_collapse) {
  side_ = side;
  next_ = first;
  end_ = end;
  taken_ = 0;
  cut_mine_ = first;
  cut_taken_ = 0;
  runs_collapse_ = runs_collapse;
  failed_ = false;
  skip_mine_ = false;
  skip_other_ = false;
  mine_break_ = false;
  item_mine_.clear();
  item_other_.clear();
}

bool EventMatch::skip_paragraph(const Event& e) {
  // Passes over the paragraph start of one side where the other stands at
  // inline events directly in the same item, and its end where the other
  // stands at a block event: returns whether `e` itself was passed over.
  for (;;) {
    if (const Event* at = mine_at()) {
      const Event& mine = *at;
      if (!skip_mine_ && !skip_other_ &&
          is_paragraph(mine, EventType::EnterBlock) && in_item(item_mine_) &&
          is_inline_event(e) && in_item(item_other_)) {
        skip_mine_ = true;
        ++next_;
        continue;
      }
      if (skip_mine_ && is_paragraph(mine, EventType::LeaveBlock) &&
          is_block_event(e)) {
        skip_mine_ = false;
        ++next_;
        continue;
      }
      if (!skip_mine_ && !skip_other_ &&
          is_paragraph(e, EventType::EnterBlock) && in_item(item_other_) &&
          is_inline_event(mine) && in_item(item_mine_)) {
        skip_other_ = true;
        return true;
      }
      if (skip_other_ && is_paragraph(e, EventType::LeaveBlock) &&
          is_block_event(mine)) {
        skip_other_ = false;
        return true;
      }
    }
    return false;
  }
}

const Event* EventMatch::mine_at() const {
  if (mine_break_) return &mine_break_event_;
  return next_ < end_ ? &side_.doc->events[next_] : nullptr;
}

bool EventMatch::take(const Event& e, const EventSide& other) {
  if (failed_) return false;
  ++taken_;
  // A soft break folded into an event is matched as the event after it,
  // on either side: one side may have folded a break the other could not
  // (spaces before it).
  if (!take_one(e, other)) return false;
  return !e.soft_break_after || take_one(folded_soft_break(e), other);
}

bool EventMatch::take_one(const Event& e, const EventSide& other) {
  // The events read alike one for one but where a paragraph is passed
  // over (a paragraph's start or end never reads like an inline event or
  // another block's event, so the order of the two tests is free outside
  // a paragraph passed over).
  const bool skipping = skip_mine_ || skip_other_;
  if (skipping && skip_paragraph(e)) return true;
  if (mine_at() == nullptr ||
      !events_alike(*mine_at(), side_, e, other, runs_collapse_)) {
    if (!skipping && skip_paragraph(e)) return true;
    if (mine_at() == nullptr ||
        !events_alike(*mine_at(), side_, e, other, runs_collapse_)) {
      failed_ = true;
      return false;
    }
  }
  if (mine_break_) {
    mine_break_ = false;
    return true;  // a line ending: no block, no raw HTML
  }
  const Event& mine = side_.doc->events[next_++];
  if (mine.soft_break_after) {
    mine_break_ = true;
    mine_break_event_ = folded_soft_break(mine);
  }
  follow(mine, &item_mine_);
  follow(e, &item_other_);
  if (opens_kept_space(mine, side_)) runs_collapse_ = false;
  if (is_block_event(e)) {
    cut_mine_ = next_;
    cut_taken_ = taken_;
  }
  return true;
}

}  // namespace tidymark
