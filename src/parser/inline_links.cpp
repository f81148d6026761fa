// Links, images and emphasis resolution of the inline parser, and the walk
// that turns the node list into events.
// https://spec.commonmark.org/0.31.2/#links
// https://spec.commonmark.org/0.31.2/#process-emphasis
#include <algorithm>
#include <cstring>

#include "parser/gfm_scanners.h"
#include "parser/inline_parser.h"

namespace tidymark {
namespace inline_parser {
namespace {

using inline_scan::kNoMatch;

int delimiter_class(char c) { return c == '_' ? 0 : c == '*' ? 1 : 2; }

// A paragraph's list of links at least this large is handed to the document
// instead of copied; below it, keeping the buffer for the next paragraph is
// worth more than the copy.
constexpr size_t kHandOverBytes = size_t{1} << 20;

// A document's event list holding less than this share of its room when a
// paragraph needs more is made small before it grows (see emit()).
constexpr size_t kShrinkFirstShare = 4;
// The events a long paragraph's growth of the list leaves room for after
// its own: those that close it and the containers around it.
constexpr size_t kRoomAfter = 32;
// A long paragraph parsed in pieces sizes the list for all of it by its
// pieces so far, with this share more for the rest being denser (should it
// be denser still, the list grows by a quarter). A paragraph that long is
// mostly one line repeated, whose events the first piece tells exactly:
// the margin is held beside them at the peak of the call.
constexpr size_t kPieceMarginShare = 128;
constexpr size_t kPieceGrowthShare = 4;

}  // namespace

int32_t Parser::insert_after(int32_t at, const Node& node) {
  int32_t index = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(node);
  Node& n = nodes_[index];
  n.prev = at;
  n.next = nodes_[at].next;
  if (n.next >= 0) {
    nodes_[n.next].prev = index;
  } else {
    tail_ = index;
  }
  nodes_[at].next = index;
  return index;
}

void Parser::set_span_node(int32_t at, const Node& span) {
  Node& n = nodes_[at];
  n.type = span.type;
  n.kind = span.kind;
  n.flags = span.flags;
  n.from = span.from;
  n.to = span.to;
  n.data = span.data;
}

int32_t Parser::insert_before(int32_t at, const Node& node) {
  int32_t index = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(node);
  Node& n = nodes_[index];
  n.next = at;
  n.prev = nodes_[at].prev;
  if (n.prev >= 0) nodes_[n.prev].next = index;
  nodes_[at].prev = index;
  return index;
}

// Tries "(destination title)" right after the "]" at pos; returns the
// position after ")" or kNoMatch.
// https://spec.commonmark.org/0.31.2/#inline-link
uint32_t Parser::scan_inline_link(uint32_t pos, LinkDetail* link) {
  uint32_t q = pos + 1;
  if (q >= end_ || s_[q] != '(') return kNoMatch;
  const bool tabs = gfm_ != nullptr;
  q = inline_scan::skip_spnl(s_, q + 1, end_, tabs);
  inline_scan::Part dest;
  uint32_t after_dest =
      inline_scan::scan_link_destination(s_, q, end_, &dest, tabs);
  if (after_dest == kNoMatch) return kNoMatch;
  uint32_t r = inline_scan::skip_spnl(s_, after_dest, end_, tabs);
  inline_scan::Part title;
  if (r > after_dest) {
    uint32_t after_title = inline_scan::scan_link_title(s_, r, end_, &title,
                                                       gfm_ != nullptr);
    if (after_title != kNoMatch)
      r = inline_scan::skip_spnl(s_, after_title, end_, tabs);
  }
  if (r >= end_ || s_[r] != ')') return kNoMatch;
  link->kind = LinkKind::Inline;
  link->dest_delim = dest.delim;
  link->dest = text_.spelling(dest.from, dest.to, *doc_);
  if (title.delim != 0) {
    link->title_delim = title.delim;
    link->title = text_.spelling(title.from, title.to, *doc_);
  }
  return r + 1;
}

// Tries a full, collapsed or shortcut reference for the "]" at pos; returns
// the position after the link or kNoMatch.
// https://spec.commonmark.org/0.31.2/#reference-link
uint32_t Parser::scan_reference_link(uint32_t pos, const Bracket& opener,
                                     LinkDetail* link) {
  if (refs_->empty()) return kNoMatch;
  uint32_t q = pos + 1;
  uint32_t after = pos + 1;
  uint32_t label_from = opener.text_from;
  uint32_t label_to = pos;
  LinkKind kind = LinkKind::Shortcut;
  if (q < end_ && s_[q] == '[') {
    inline_scan::Label label;
    uint32_t r = inline_scan::scan_link_label(s_, q, end_, &label);
    if (r != kNoMatch) {
      after = r;
      if (label.to > label.from) {
        // A second label, even a blank one, rules out a shortcut link.
        kind = LinkKind::Full;
        label_from = label.from;
        label_to = label.to;
      } else {
        kind = LinkKind::Collapsed;
      }
    }
  }
  // The link text is a label only when no bracket was opened inside it: a
  // label has no unescaped brackets. Checking the flag also keeps "[" * n
  // from normalising ever longer texts.
  if (kind != LinkKind::Full && opener.bracket_after) return kNoMatch;
  std::string_view raw(s_ + label_from, label_to - label_from);
  const Definition* def = refs_->find(raw);
  if (def == nullptr) return kNoMatch;
  link->kind = kind;
  link->dest_delim = def->dest_delim;
  link->title_delim = def->title_delim;
  link->dest = def->dest;
  link->title = def->title;
  link->label = text_.spelling(label_from, label_to, *doc_);
  return after;
}

uint32_t Parser::handle_close_bracket(uint32_t pos) {
  if (brackets_.empty()) return pos + 1;
  const Bracket& top = brackets_.back();
  if (!top.image && top.seq < link_floor_) {
    brackets_.pop_back();
    return pos + 1;
  }
  const Bracket opener = brackets_.back();
  LinkDetail link;
  uint32_t after = scan_inline_link(pos, &link);
  if (after == kNoMatch) after = scan_reference_link(pos, opener, &link);
  if (after == kNoMatch && gfm_ != nullptr &&
      close_footnote_reference(pos, opener)) {
    brackets_.pop_back();
    text_start_ = pos + 1;
    return pos + 1;
  }
  if (after == kNoMatch) {
    // The "]" stays in the text run.
    brackets_.pop_back();
    return pos + 1;
  }
  const uint8_t kind =
      static_cast<uint8_t>(opener.image ? SpanKind::Image : SpanKind::Link);
  const uint32_t index = add_link(link);
  Node& open = nodes_[opener.node];
  open.type = NodeType::Enter;
  open.kind = kind;
  open.data = index;
  int32_t close = add_node(NodeType::Leave, pos, after);
  nodes_[close].kind = kind;
  nodes_[close].data = index;
  process_emphasis(opener.delim_bottom);
  brackets_.pop_back();
  // No links inside links: every link opener still open becomes inert.
  // One floor instead of a walk over the stack keeps "![[]()" * n linear.
  if (!opener.image) link_floor_ = bracket_seq_;
  text_start_ = after;
  return after;
}

// https://github.github.com/gfm/#footnotes: cmark-gfm reads a bracket that
// is no link and whose text starts with "^" and goes on (a "[^]" does not)
// as a footnote reference, dropping the inline structure inside. Its label
// is not the text up to the "]" but as many raw bytes after the "^" as the
// columns of the two brackets are apart, less two (cmark-gfm 0.29): on one
// line that is the text; over a line ending the "]" column counts from its
// own line, so the label is shorter ("[^a\nb]" has none at all). One
// without a definition is shown as "[^", that label as written (no escape
// or entity decoded) and "]".
// An escaped caret is text that starts with "^" too, so "[\^a]" is one
// when something follows the caret; its label starts after the caret, one
// byte later than the columns count, and so takes in the "]" ("[\^a]"
// shows "[^a]]"). After "![" (which "[^" never follows) the reference takes
// the "!" in, and its columns count from it: one byte more ("![\^a] b"
// shows "[^a] ]").
// A paragraph's footnote labels over lines may store this many bytes beyond
// twice its length: enough for any label a person writes.
constexpr size_t kFootnoteTextSlack = 4096;

bool Parser::close_footnote_reference(uint32_t pos, const Bracket& opener) {
  const uint32_t from = opener.text_from;
  const bool escaped = s_[from] == '\\';
  if (escaped ? pos < from + 3 || s_[from + 1] != '^'
              : s_[from] != '^' || pos < from + 2) {
    return false;
  }
  process_emphasis(opener.delim_bottom);
  Node& open = nodes_[opener.node];
  open.next = -1;
  tail_ = opener.node;
  open.to = pos + 1;
  if (!marks_counted_) count_marks();
  const uint32_t first = from + (escaped ? 2 : 1);
  const bool one_line = newlines_before_[pos] == newlines_before_[first];
  const bool decodes = decodes_before_[pos] != decodes_before_[first];
  const int64_t length = static_cast<int64_t>(pos - line_start_ + line_pad_) -
                         static_cast<int64_t>(opener.column) - 2;
  std::string label;
  // Nested brackets over lines would store ever longer labels: past a
  // budget of twice the text, a label is taken as empty.
  if ((escaped || !one_line) && length > 0 &&
      footnote_text_bytes_ + static_cast<size_t>(length) <=
          2 * static_cast<size_t>(end_ - begin_) + kFootnoteTextSlack) {
    label = gfm_content(first, end_, length);
    // Past the paragraph's last byte cmark-gfm reads the line ending it
    // trimmed off.
    if (label.size() < static_cast<size_t>(length)) label.push_back('\n');
  }
  const std::string_view key =
      one_line && !escaped ? std::string_view(s_ + first, pos - first)
                           : std::string_view(label);
  const Definition* def =
      key.empty() ? nullptr : gfm_->footnotes->find(key);
  if (def != nullptr) {
    open.type = NodeType::FootnoteRef;
    open.data = def->index;
  } else if (one_line && !escaped && !decodes) {
    // Text with nothing to decode shows as written; e-mail literals in it
    // are still found, as cmark-gfm finds them in the text it shows.
    open.type = NodeType::Text;
  } else if (one_line && !escaped) {
    open.type = NodeType::FootnoteText;
    open.data = kFootnoteAsWritten;
  } else {
    open.type = NodeType::FootnoteText;
    open.data = static_cast<uint32_t>(doc_->footnote_texts.size());
    std::string& shown = doc_->strings.emplace_back("[^");
    shown.append(key);
    shown.push_back(']');
    footnote_text_bytes_ += key.size();
    doc_->footnote_texts.push_back(shown);
  }
  return true;
}

void Parser::count_marks() {
  marks_counted_ = true;
  newlines_before_.assign(end_ + 1, 0);
  decodes_before_.assign(end_ + 1, 0);
  uint32_t newlines = 0;
  uint32_t decodes = 0;
  for (uint32_t p = begin_; p < end_; ++p) {
    newlines_before_[p] = newlines;
    decodes_before_[p] = decodes;
    newlines += s_[p] == '\n';
    decodes += s_[p] == '\\' || s_[p] == '&';
  }
  newlines_before_[end_] = newlines;
  decodes_before_[end_] = decodes;
}

std::string Parser::gfm_content(uint32_t from, uint32_t to,
                                int64_t length) const {
  std::string out;
  if (length <= 0) return out;
  const size_t want = static_cast<size_t>(length);
  for (uint32_t p = from; p < to && out.size() < want; ++p) {
    if (s_[p] != '\n') {
      out.push_back(s_[p]);
      continue;
    }
    // A line ending of any kind counts as one byte.
    out.push_back('\n');
    if (pads_ != nullptr) out.append(pad_at_line_start(p + 1), ' ');
  }
  if (out.size() > want) out.resize(want);
  return out;
}

void Parser::remove_delimiter(int32_t d) {
  Delimiter& del = delims_[d];
  if (del.prev >= 0) delims_[del.prev].next = del.next;
  if (del.next >= 0) {
    delims_[del.next].prev = del.prev;
  } else {
    last_delim_ = del.prev;
  }
}

// Matches one opener with one closer: takes one or two characters from
// each and puts the span's enter and leave nodes inside them. Returns the
// delimiter to go on with as the closer.
int32_t Parser::insert_emphasis(int32_t opener, int32_t closer) {
  const int32_t open_node = delims_[opener].node;
  const int32_t close_node = delims_[closer].node;
  const uint32_t open_left = nodes_[open_node].to - nodes_[open_node].from;
  const uint32_t close_left = nodes_[close_node].to - nodes_[close_node].from;
  const uint32_t use = (open_left >= 2 && close_left >= 2) ? 2 : 1;
  const char c = delims_[opener].c;
  Node span;
  span.kind =
      static_cast<uint8_t>(use == 2 ? SpanKind::Strong : SpanKind::Emphasis);
  span.flags = static_cast<uint8_t>(c);
  nodes_[open_node].to -= use;
  span.type = NodeType::Enter;
  span.from = nodes_[open_node].to;
  span.to = span.from + use;
  // A run used up becomes the span's node itself instead of staying as
  // empty text beside a new one: where emphasis is dense ("*a*" line after
  // line) that halves the list.
  if (open_left == use) {
    set_span_node(open_node, span);
  } else {
    insert_after(open_node, span);
  }
  span.type = NodeType::Leave;
  span.from = nodes_[close_node].from;
  span.to = span.from + use;
  nodes_[close_node].from += use;
  if (close_left == use) {
    set_span_node(close_node, span);
  } else {
    insert_before(close_node, span);
  }
  // The delimiters between the two can no longer match anything.
  delims_[opener].next = closer;
  delims_[closer].prev = opener;
  if (open_left == use) remove_delimiter(opener);
  if (close_left == use) {
    int32_t next = delims_[closer].next;
    remove_delimiter(closer);
    return next;
  }
  return closer;
}

// cmark-gfm pairs tilde runs like emphasis runs, but a pair of unequal
// runs makes nothing and takes nothing out: the opener stays for a later
// closer, and the runs between them can still pair ("~_b~~_." is "~", then
// "b~~" in emphasis).
int32_t Parser::insert_strikethrough(int32_t opener, int32_t closer) {
  const int32_t next = delims_[closer].next;
  if (delims_[opener].length != delims_[closer].length) return next;
  delims_[opener].next = closer;
  delims_[closer].prev = opener;
  const int32_t open_node = delims_[opener].node;
  const int32_t close_node = delims_[closer].node;
  const uint32_t use = delims_[opener].length;
  Node span;
  span.kind = static_cast<uint8_t>(SpanKind::Strikethrough);
  span.flags = static_cast<uint16_t>(use);
  // Both runs are used up whole, so each becomes the span's node.
  span.type = NodeType::Enter;
  span.from = nodes_[open_node].from;
  span.to = nodes_[open_node].to;
  set_span_node(open_node, span);
  span.type = NodeType::Leave;
  span.from = nodes_[close_node].from;
  span.to = nodes_[close_node].to;
  set_span_node(close_node, span);
  remove_delimiter(opener);
  remove_delimiter(closer);
  return next;
}

void Parser::process_emphasis(int32_t bottom) {
  OpenersBottom openers_bottom;
  fill_openers_bottom(openers_bottom, bottom);
  match_emphasis(bottom, bottom, openers_bottom);
  drop_delimiters(bottom);
}

void Parser::fill_openers_bottom(OpenersBottom& openers_bottom,
                                 int32_t bottom) {
  for (auto& by_char : openers_bottom) {
    for (auto& by_open : by_char) {
      for (int32_t& b : by_open) b = -1;
    }
  }
}

void Parser::match_emphasis(int32_t bottom, int32_t first,
                            OpenersBottom& openers_bottom) {
  // The closers from delimiter `first` on, in order; the openers they may
  // match reach down to `bottom`.
  int32_t closer = -1;
  for (int32_t d = last_delim_; d >= first; d = delims_[d].prev) closer = d;
  while (closer >= 0) {
    const Delimiter& cl = delims_[closer];
    if (!cl.can_close) {
      closer = cl.next;
      continue;
    }
    // cmark-gfm 0.29 keeps its bounds per character and length class
    // only: a closer that could also open moves the bound for one that
    // cannot ("__>_._*_" pairs only "_._" there).
    const int open_class = gfm_ != nullptr ? 0 : cl.can_open;
    int32_t& lower =
        openers_bottom[delimiter_class(cl.c)][open_class][cl.length % 3];
    int32_t opener = cl.prev;
    bool found = false;
    // The bound is the delimiter below a closer that found nothing, and the
    // walk stops on reaching it: once a match has taken it out of the list,
    // no walk meets it and later ones go down to the bottom again, as in
    // commonmark.js and cmark-gfm 0.29 ("**__a*b__*" pairs the outer "*").
    while (opener >= bottom && opener != lower) {
      const Delimiter& op = delims_[opener];
      // https://spec.commonmark.org/0.31.2/#can-open-emphasis rule 9 and
      // 10: the rule of 3 for runs that can both open and close.
      if (op.can_open && op.c == cl.c &&
          !((cl.can_open || op.can_close) && cl.length % 3 != 0 &&
            (op.length + cl.length) % 3 == 0)) {
        found = true;
        break;
      }
      opener = op.prev;
    }
    const int32_t old_closer = closer;
    if (found) {
      closer = cl.c == '~' ? insert_strikethrough(opener, closer)
                           : insert_emphasis(opener, closer);
    } else {
      closer = cl.next;
      lower = cl.prev;
      if (!delims_[old_closer].can_open) remove_delimiter(old_closer);
    }
  }
}

void Parser::drop_delimiters(int32_t bottom) {
  while (last_delim_ >= bottom) {
    int32_t prev = delims_[last_delim_].prev;
    if (prev >= 0) delims_[prev].next = -1;
    last_delim_ = prev;
  }
}

// Inline: it runs once for every event, and its callers are all below.
inline void Parser::emit_event(EventType type, uint8_t kind, uint16_t flags,
                               uint32_t from, uint32_t to, uint32_t data) {
  if (email_text_ != SIZE_MAX) link_emails(email_text_);
  const uint32_t offset = text_.to_source(from);
  const uint32_t length = to > from ? text_.to_source(to) - offset : 0;
  // Written in place: a temporary written field by field and then copied
  // is read back in one wide load before its narrow writes can reach it.
  Event& e = doc_->events.emplace_back();
  e.type = type;
  e.kind = kind;
  e.flags = flags;
  e.offset = offset;
  e.length = length;
  e.data = data;
}

inline void Parser::emit_soft_break(uint32_t at) {
  // The text found so far is final (its e-mail literals split out) before
  // a break is folded into its last event.
  if (email_text_ != SIZE_MAX) link_emails(email_text_);
  const uint32_t offset = text_.to_source(at);
  std::vector<Event>& events = doc_->events;
  if (!events.empty()) {
    Event& last = events.back();
    const bool foldable =
        (last.type == EventType::Text &&
         last.kind == static_cast<uint8_t>(TextKind::Normal)) ||
        last.type == EventType::LeaveSpan;
    if (foldable && !last.soft_break_after &&
        last.offset + last.length == offset) {
      last.soft_break_after = true;
      return;
    }
  }
  emit_event(EventType::Text, static_cast<uint8_t>(TextKind::SoftBreak), 0,
             at, at, 0);
}

inline void Parser::emit_text(uint32_t from, uint32_t to) {
  if (to <= from) return;
  const uint32_t offset = text_.to_source(from);
  std::vector<Event>& events = doc_->events;
  // Neighbouring pieces of text (a bracket that opened nothing, the rest of
  // a delimiter run) become one event.
  if (!events.empty()) {
    Event& last = events.back();
    if (last.type == EventType::Text &&
        last.kind == static_cast<uint8_t>(TextKind::Normal) &&
        !last.soft_break_after && last.offset + last.length == offset) {
      last.length += to - from;
      return;
    }
  }
  emit_event(EventType::Text, static_cast<uint8_t>(TextKind::Normal), 0, from,
             to, 0);
  // GFM finds e-mail autolink literals in text once it is whole, outside
  // links.
  if (gfm_ != nullptr && link_depth_ == 0) email_text_ = events.size() - 1;
}

// cmark-gfm looks for e-mail addresses in each text node (after joining
// neighbours) outside links, once the inline structure is known.
void Parser::link_emails(size_t index) {
  email_text_ = SIZE_MAX;
  std::vector<Event>& events = doc_->events;
  const std::string_view src = text_.source();
  const Event text = events[index];
  const uint32_t end = text.offset + text.length;
  if (std::memchr(src.data() + text.offset, '@', text.length) == nullptr) {
    return;
  }
  // cmark-gfm searches the text with its backslash escapes resolved: the
  // search runs over a copy without them when there are any, and maps back.
  const char* s = src.data();
  uint32_t base = 0;
  uint32_t scan_end = end;
  uint32_t p = text.offset;
  const bool escapes =
      std::memchr(src.data() + text.offset, '\\', text.length) != nullptr;
  if (escapes) {
    unescaped_.clear();
    unescaped_map_.clear();
    for (uint32_t q = text.offset; q < end;) {
      unescaped_map_.push_back(q);
      if (s[q] == '\\' && q + 1 < end &&
          inline_scan::is_ascii_punct(static_cast<unsigned char>(s[q + 1]))) {
        unescaped_.push_back(s[q + 1]);
        q += 2;
      } else {
        unescaped_.push_back(s[q]);
        q += 1;
      }
    }
    unescaped_map_.push_back(end);
    s = unescaped_.data();
    p = 0;
    scan_end = static_cast<uint32_t>(unescaped_.size());
  }
  auto to_source = [&](uint32_t q) {
    return escapes ? unescaped_map_[q] : q + base;
  };
  uint32_t from = 0;
  uint32_t to = 0;
  bool protocol = false;
  bool first = true;
  uint32_t done = text.offset;  // source offset up to which events exist
  while (gfm_scan::find_email_literal(s, p, scan_end, &from, &to, &protocol)) {
    const uint32_t next = to;
    from = to_source(from);
    to = to_source(to);
    if (first) {
      events.pop_back();
      first = false;
    }
    auto push = [&](EventType type, uint8_t kind, uint32_t offset,
                    uint32_t length, uint32_t data) {
      Event& e = events.emplace_back();
      e.type = type;
      e.kind = kind;
      e.flags = 0;
      e.offset = offset;
      e.length = length;
      e.data = data;
    };
    const uint8_t normal = static_cast<uint8_t>(TextKind::Normal);
    const uint8_t link = static_cast<uint8_t>(SpanKind::Link);
    if (from > done) push(EventType::Text, normal, done, from - done, 0);
    LinkDetail detail;
    detail.kind = LinkKind::EmailLiteral;
    detail.dest_delim = protocol ? ':' : 0;
    detail.dest = src.substr(from, to - from);
    doc_->links.push_back(detail);
    const uint32_t index_of_link =
        static_cast<uint32_t>(doc_->links.size() - 1);
    push(EventType::EnterSpan, link, from, 0, index_of_link);
    push(EventType::Text, normal, from, to - from, 0);
    push(EventType::LeaveSpan, link, to, 0, index_of_link);
    done = to;
    p = next;
  }
  if (!first && done < end) {
    Event& e = events.emplace_back();
    e.type = EventType::Text;
    e.kind = static_cast<uint8_t>(TextKind::Normal);
    e.flags = 0;
    e.offset = done;
    e.length = end - done;
    e.data = 0;
  }
}

// Emits [from, to) as one event per line of `kind`, with a soft break at
// each line ending in between.
void Parser::emit_lines(TextKind kind, uint32_t from, uint32_t to) {
  bool line_start = false;
  while (from <= to) {
    const void* nl = std::memchr(s_ + from, '\n', to - from);
    uint32_t line_end =
        nl == nullptr
            ? to
            : static_cast<uint32_t>(static_cast<const char*>(nl) - s_);
    // A code span's piece on a lazy line carries the spaces left of a tab
    // (GFM), as a code line does; it is there for them even when empty.
    const uint8_t pad = line_start && kind == TextKind::Code && pads_
                            ? pad_at_line_start(from)
                            : 0;
    if (line_end > from || pad != 0) {
      emit_event(EventType::Text, static_cast<uint8_t>(kind), 0, from, line_end,
                 pad);
    }
    line_start = true;
    if (nl == nullptr) break;
    emit_event(EventType::Text, static_cast<uint8_t>(TextKind::SoftBreak), 0,
               line_end, line_end, 0);
    from = line_end + 1;
  }
}

uint8_t Parser::pad_at_line_start(uint32_t pos) const {
  const uint32_t offset = text_.to_source(pos);
  const LineSpan* line = std::lower_bound(
      lines_, lines_ + line_count_, offset,
      [](const LineSpan& l, uint32_t at) { return l.offset < at; });
  return line < lines_ + line_count_ && line->offset == offset
             ? pads_[line - lines_]
             : 0;
}

// Text has no nodes of its own: it is what lies between the nodes, which
// the list holds in the order of their positions.
uint32_t Parser::add_link(const LinkDetail& link) {
  links_.push_back(link);
  return link_base_ + static_cast<uint32_t>(links_.size() - 1);
}

size_t Parser::event_bound(uint32_t to) const {
  // Walked in list order, as emit() walks: a node makes one event, or three
  // for an autolink or a code span, and the text between nodes a piece of
  // text for every stretch of it between line endings that is not empty
  // and a soft break for every line ending, but for a soft break folded
  // into the text or node that ends right at it (see emit_soft_break); a
  // line ending inside a code span or raw HTML adds two. Nodes left out of
  // the list (after a footnote reference) make none.
  size_t bound = 0;
  size_t line = break_line_;
  uint32_t line_end = next_break_;
  size_t line_endings = 0;
  // Whether the last node's last event may take a soft break right at its
  // end (normal text or a span's end), and where it ends.
  bool node_folds = false;
  uint32_t node_end = UINT32_MAX;
  auto count_gap = [&](uint32_t from, uint32_t to) {
    for (; line_end < to; line_end = ++line + 1 < line_count_
                                         ? text_.line_end(line)
                                         : UINT32_MAX) {
      ++line_endings;
      if (line_end < from) continue;
      if (line_end > from) {
        // Text the break folds into, unless spaces before it are dropped.
        bound += 1 + (s_[line_end - 1] == ' ');
      } else {
        bound += !(node_folds && from == node_end);
      }
      from = line_end + 1;
    }
    bound += to > from;
  };
  bool spans_lines = false;
  uint32_t text_from = emitted_to_;
  for (int32_t i = nodes_.empty() ? -1 : 0; i >= 0; i = nodes_[i].next) {
    const Node& n = nodes_[i];
    if (n.from > text_from) count_gap(text_from, n.from);
    bound += 1;
    if (n.to > text_from) text_from = n.to;
    node_end = n.to;
    node_folds = false;
    switch (n.type) {
      case NodeType::Code:
        node_folds = true;
        spans_lines = true;
        bound += 2;
        break;
      case NodeType::Html:
        spans_lines = true;
        bound += 2;
        break;
      case NodeType::Autolink:
      case NodeType::LiteralLink:
        node_folds = true;
        bound += 2;
        break;
      case NodeType::Text:
      case NodeType::Leave:
        node_folds = true;
        break;
      case NodeType::Enter:
      case NodeType::HardBreak:
      case NodeType::FootnoteRef:
        break;
      case NodeType::FootnoteText:
        spans_lines = true;
        break;
    }
  }
  count_gap(text_from, to);
  if (spans_lines) bound += 2 * (line_endings + 1);
  return bound;
}

void Parser::emit(uint32_t to) {
  // Growing the list once here instead of on the way spares copies; the
  // block parser reserved about what the document needs, so the list grows
  // by half, not twice, when its estimate falls short. The bound follows
  // the list (a bound of two events a node was two and a half times what a
  // paragraph of a million "*a*" lines needs).
  std::vector<Event>& events = doc_->events;
  // Four events a node and two a line are always enough, and mostly there
  // is room for them: the list is walked for a closer count only when not.
  // A long paragraph leaves room for the events that close it and its
  // containers, which would otherwise grow the list by half right after;
  // short ones leave growing to the block parser, which grows towards its
  // estimate.
  // A piece of a long paragraph (see try_flush) sizes the list for the
  // whole paragraph by the events a byte of the text so far, so that the
  // list is not grown again and again, old and new held at each step.
  const bool piece = to < end_;
  const size_t room = events.capacity() - events.size();
  size_t bound = 0;
  if (piece || room < 4 * nodes_.size() + 2 * line_count_ + 1) {
    bound = event_bound(to);
  }
  if (bound > kRoomAfter) bound += kRoomAfter;
  if (room < bound) {
    // A list that holds little of its room (the document's first block,
    // when that is a paragraph far larger than the block parser guessed) is
    // copied into a list of its size first, so that its room is not held
    // beside the new.
    if (events.size() < events.capacity() / kShrinkFirstShare) {
      std::vector<Event>(events.begin(), events.end()).swap(events);
    }
    // The block parser's estimate of the document's events, when there
    // is room for this paragraph in it: a list half again as large held
    // beside the old one near the end was the peak of some documents.
    size_t need = events.size() + bound;
    size_t growth = events.capacity() / 2;
    if (piece) {
      const double per_byte = static_cast<double>(need - first_event_) /
                              static_cast<double>(to - begin_);
      const size_t paragraph =
          static_cast<size_t>(per_byte * static_cast<double>(end_ - begin_));
      need = std::max(need, first_event_ + paragraph +
                                paragraph / kPieceMarginShare + kRoomAfter);
      growth = events.capacity() / kPieceGrowthShare;
    }
    events.reserve(grow_to_ >= need
                       ? grow_to_
                       : std::max(need, events.capacity() + growth));
  }
  // A large buffer of links goes to a document that has none yet as it is,
  // which spares a copy as large and the page faults of its fresh memory;
  // smaller ones are copied, so that the buffer stays for the next paragraph.
  if (doc_->links.empty() &&
      links_.capacity() * sizeof(LinkDetail) >= kHandOverBytes) {
    doc_->links.swap(links_);
  } else {
    doc_->links.insert(doc_->links.end(), links_.begin(), links_.end());
  }
  uint32_t text_from = emitted_to_;
  for (int32_t i = nodes_.empty() ? -1 : 0; i >= 0; i = nodes_[i].next) {
    const Node& n = nodes_[i];
    if (n.from > text_from) emit_gap(text_from, n.from);
    if (n.to > text_from) text_from = n.to;
    switch (n.type) {
      case NodeType::Text:
        emit_text(n.from, n.to);
        break;
      case NodeType::Enter:
        emit_event(EventType::EnterSpan, n.kind, n.flags, n.from, n.to, n.data);
        if (n.kind == static_cast<uint8_t>(SpanKind::Link)) ++link_depth_;
        break;
      case NodeType::Leave:
        emit_event(EventType::LeaveSpan, n.kind, n.flags, n.from, n.to, n.data);
        if (n.kind == static_cast<uint8_t>(SpanKind::Link)) --link_depth_;
        break;
      case NodeType::LiteralLink: {
        const uint8_t link = static_cast<uint8_t>(SpanKind::Link);
        emit_event(EventType::EnterSpan, link, 0, n.from, n.from, n.data);
        emit_event(EventType::Text, static_cast<uint8_t>(TextKind::Normal), 0,
                   n.from, n.to, 0);
        emit_event(EventType::LeaveSpan, link, 0, n.to, n.to, n.data);
        break;
      }
      case NodeType::FootnoteRef:
        emit_event(EventType::Text,
                   static_cast<uint8_t>(TextKind::FootnoteReference), 0,
                   n.from, n.to, n.data);
        break;
      case NodeType::FootnoteText: {
        // One event a line; the white space around each line ending is
        // no part of the text written (what is shown is in data).
        const uint8_t kind = static_cast<uint8_t>(TextKind::FootnoteText);
        uint16_t flags = 0;
        uint32_t piece = n.from;
        for (uint32_t p = n.from; p < n.to; ++p) {
          if (s_[p] != '\n') continue;
          uint32_t piece_end = p;
          while (piece_end > piece &&
                 (s_[piece_end - 1] == ' ' || s_[piece_end - 1] == '\t')) {
            --piece_end;
          }
          emit_event(EventType::Text, kind, flags, piece, piece_end, n.data);
          flags = kFootnoteTextGoesOn;
          piece = std::min(skip_line_start(p + 1), n.to);
          p = piece - 1;
        }
        emit_event(EventType::Text, kind, flags, piece, n.to, n.data);
        break;
      }
      case NodeType::Code: {
        const uint8_t code = static_cast<uint8_t>(SpanKind::Code);
        const uint32_t open_end = n.from + n.data;
        const uint32_t length = n.data;
        emit_event(EventType::EnterSpan, code, n.flags, n.from, open_end, 0);
        emit_lines(TextKind::Code, open_end, n.to - length);
        emit_event(EventType::LeaveSpan, code, n.flags, n.to - length, n.to, 0);
        break;
      }
      case NodeType::Html:
        emit_lines(TextKind::InlineHtml, n.from, n.to);
        break;
      case NodeType::Autolink: {
        const uint8_t link = static_cast<uint8_t>(SpanKind::Link);
        emit_event(EventType::EnterSpan, link, 0, n.from, n.from + 1, n.data);
        emit_event(EventType::Text, static_cast<uint8_t>(TextKind::Normal), 0,
                   n.from + 1, n.to - 1, 0);
        emit_event(EventType::LeaveSpan, link, 0, n.to - 1, n.to, n.data);
        break;
      }
      case NodeType::HardBreak:
        emit_event(EventType::Text, static_cast<uint8_t>(TextKind::HardBreak),
                   n.flags, n.from, n.data, 0);
        break;
    }
  }
  emit_gap(text_from, to);
  emitted_to_ = to;
  if (email_text_ != SIZE_MAX) link_emails(email_text_);
  if (piece) {
    // The next piece's links follow this one's, e-mail literals included.
    links_.clear();
    link_base_ = static_cast<uint32_t>(doc_->links.size());
  } else {
    link_depth_ = 0;
  }
}

void Parser::emit_gap(uint32_t from, uint32_t to) {
  // The line endings come in order, and those inside nodes (code spans,
  // raw HTML, link destinations, hard breaks) are passed over.
  while (next_break_ < to) {
    const uint32_t at = next_break_;
    ++break_line_;
    next_break_ =
        break_line_ + 1 < line_count_ ? text_.line_end(break_line_) : UINT32_MAX;
    if (at < from) continue;
    // The spaces before a soft break are dropped, as handle_newline found
    // when it made no hard break of them.
    uint32_t trimmed = at;
    while (trimmed > from && s_[trimmed - 1] == ' ') --trimmed;
    emit_text(from, trimmed);
    emit_soft_break(at);
    from = std::min(skip_line_start(at + 1), to);
  }
  emit_text(from, to);
}

}  // namespace inline_parser
}  // namespace tidymark
