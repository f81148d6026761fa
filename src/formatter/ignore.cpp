// Ignore directives: an HTML comment block that asks to keep source text as
// written.
//
//   <!-- tidymark-ignore -->        the next block, and the blank lines
//                                   before it, stay as written
//   <!-- tidymark-ignore-start -->  everything up to the matching
//   <!-- tidymark-ignore-end -->    "-end" comment stays as written
//
// "prettier-ignore" means the same, so files shared with prettier need no
// change. A directive is a block of its own (an HTML block of one line that
// is nothing but the comment); the same comment inside a paragraph is inline
// HTML and asks for nothing. A range ends at the first end comment among the
// blocks after its start in the same container; without one it runs to the
// end of that container (at the top: the rest of the document).
//
// The kept lines are copied from the source. Inside block quotes and list
// items each line loses the prefix that its containers took in the source
// (matched the way the parser matches continuation lines) and gets the
// prefix of the output's containers instead, so the text keeps its place
// relative to the container. The next format finds the same directive and
// the same lines, so the output is a fixed point.
#include <algorithm>
#include <string_view>

#include "formatter/formatter_impl.h"
#include "parser/block_scanners.h"

namespace tidymark {

namespace {

// https://spec.commonmark.org/0.31.2/#tabs: tab stops are 4 columns apart.
constexpr size_t kTabStop = 4;
// A block quote marker may be indented by up to three spaces.
constexpr size_t kMaxQuoteIndent = 3;
// HTML block start condition 2 is the comment, "<!--".
constexpr uint16_t kCommentHtmlBlock = 2;
constexpr uint16_t kListMarkerMask = 0xFF;

enum class Directive { None, Next, Start, End };

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space_or_tab(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space_or_tab(s.back())) s.remove_suffix(1);
  return s;
}

// Reads "<!--", white space, the directive's name, white space, "-->".
Directive directive_of(std::string_view line) {
  line = trim(line);
  constexpr std::string_view kOpen = "<!--";
  constexpr std::string_view kClose = "-->";
  if (line.size() < kOpen.size() + kClose.size() ||
      line.substr(0, kOpen.size()) != kOpen ||
      line.substr(line.size() - kClose.size()) != kClose) {
    return Directive::None;
  }
  const std::string_view name =
      trim(line.substr(kOpen.size(), line.size() - kOpen.size() - kClose.size()));
  for (std::string_view tool : {"tidymark-ignore", "prettier-ignore"}) {
    if (name.substr(0, tool.size()) != tool) continue;
    const std::string_view rest = name.substr(tool.size());
    if (rest.empty()) return Directive::Next;
    if (rest == "-start") return Directive::Start;
    if (rest == "-end") return Directive::End;
  }
  return Directive::None;
}

}  // namespace

Formatter::IgnoreDirective Formatter::directive_at(size_t index) const {
  // An HTML comment block of exactly one line: its start, the line, its end.
  const std::vector<Event>& events = doc_.events;
  const Event& e = events[index];
  if (e.type != EventType::EnterBlock || e.block() != BlockKind::HtmlBlock ||
      e.flags != kCommentHtmlBlock || index + 2 >= events.size() ||
      events[index + 2].type != EventType::LeaveBlock) {
    return IgnoreDirective::None;
  }
  const Event& line = events[index + 1];
  switch (directive_of(source_.substr(line.offset, line.length))) {
    case Directive::None:
      return IgnoreDirective::None;
    case Directive::Next:
      return IgnoreDirective::Next;
    case Directive::Start:
      return IgnoreDirective::Start;
    case Directive::End:
      return IgnoreDirective::End;
  }
  return IgnoreDirective::None;
}

size_t Formatter::block_end(size_t index, uint32_t* last_line) {
  // A block runs to its matching LeaveBlock, which names its last line.
  // The text of a tight list item has no block events: it runs up to the
  // next block event, and its last line is that of its last byte.
  const std::vector<Event>& events = doc_.events;
  if (events[index].type == EventType::EnterBlock) {
    size_t depth = 0;
    for (size_t k = index; k < events.size(); ++k) {
      if (events[k].type == EventType::EnterBlock) {
        ++depth;
      } else if (events[k].type == EventType::LeaveBlock && --depth == 0) {
        *last_line = events[k].data;
        return k;
      }
    }
    return events.size() - 1;
  }
  size_t k = index;
  size_t last_byte = events[index].offset;
  while (k < events.size() && events[k].type != EventType::EnterBlock &&
         events[k].type != EventType::LeaveBlock) {
    const Event& e = events[k];
    last_byte = std::max<size_t>(last_byte, e.offset + (e.length ? e.length - 1 : 0));
    ++k;
  }
  *last_line = line_of(last_byte);
  return k - 1;
}

size_t Formatter::next_line(size_t pos) const {
  // Lines split at "\n", "\r" and "\r\n" as the parser splits them.
  while (pos < source_.size() && source_[pos] != '\n' && source_[pos] != '\r') {
    ++pos;
  }
  if (pos == source_.size()) return std::string_view::npos;
  if (source_[pos] == '\r' && pos + 1 < source_.size() &&
      source_[pos + 1] == '\n') {
    ++pos;
  }
  return pos + 1;
}

void Formatter::mark_lines() {
  // Built once, for the first directive.
  line_marks_.push_back(0);
  uint32_t line = 1;
  for (size_t pos = next_line(0); pos != std::string_view::npos;
       pos = next_line(pos)) {
    if (++line % kLinesPerMark == 1) {
      line_marks_.push_back(static_cast<uint32_t>(pos));
    }
  }
}

uint32_t Formatter::line_of(size_t offset) {
  if (line_marks_.empty()) mark_lines();
  const size_t mark =
      std::upper_bound(line_marks_.begin(), line_marks_.end(), offset) -
      line_marks_.begin() - 1;
  auto line = static_cast<uint32_t>(1 + mark * kLinesPerMark);
  for (size_t pos = next_line(line_marks_[mark]);
       pos != std::string_view::npos && pos <= offset; pos = next_line(pos)) {
    ++line;
  }
  return line;
}

size_t Formatter::line_start(uint32_t line) const {
  const size_t mark = (line - 1) / kLinesPerMark;
  if (mark >= line_marks_.size()) return source_.size();
  size_t pos = line_marks_[mark];
  for (uint32_t k = (line - 1) % kLinesPerMark; k > 0; --k) {
    pos = next_line(pos);
    if (pos == std::string_view::npos) return source_.size();
  }
  return pos;
}

std::string_view Formatter::source_line(uint32_t line) const {
  const size_t begin = line_start(line);
  size_t end = begin;
  while (end < source_.size() && source_[end] != '\n' && source_[end] != '\r') {
    ++end;
  }
  return source_.substr(begin, end - begin);
}

Formatter::KeptLine Formatter::strip_kept_line(std::string_view line) const {
  // Takes off the prefix of the open containers as the parser matches a
  // continuation line: a block quote its ">" (up to three spaces before it,
  // one after), a list item its content indentation in columns. A line
  // that stops matching is a lazy continuation line or a blank one; the
  // rest of it is content. A tab partly used by a prefix leaves its
  // remaining columns as spaces.
  KeptLine kept{line, 0, 0, 0, false};
  size_t& pos = kept.pos;
  size_t& column = kept.column;
  size_t& spare = kept.spare;
  // Columns of indentation from `pos`, and where it ends.
  auto indentation = [&](size_t* end) {
    size_t cols = spare;
    size_t col = column;
    size_t i = pos;
    for (; i < line.size() && is_space_or_tab(line[i]); ++i) {
      const size_t width = line[i] == '\t' ? kTabStop - col % kTabStop : 1;
      cols += width;
      col += width;
    }
    *end = i;
    return cols;
  };
  // Uses `count` columns of white space from `pos`.
  auto advance = [&](size_t count) {
    const size_t from_spare = std::min(spare, count);
    spare -= from_spare;
    count -= from_spare;
    while (count > 0 && pos < line.size()) {
      const size_t width = line[pos] == '\t' ? kTabStop - column % kTabStop : 1;
      ++pos;
      column += width;
      if (width > count) {
        spare = width - count;
        count = 0;
      } else {
        count -= width;
      }
    }
  };
  for (const uint32_t indent : source_indents_) {
    if (indent == kOpaqueIndent) {
      kept.lazy = true;  // not kept: see keeps_in_place
      break;
    }
    size_t first = 0;
    const size_t cols = indentation(&first);
    if (indent == kQuoteIndent) {
      if (cols > kMaxQuoteIndent || first >= line.size() || line[first] != '>') {
        kept.lazy = first < line.size();
        break;
      }
      advance(cols);
      ++pos;
      ++column;
      if (spare > 0 || (pos < line.size() && is_space_or_tab(line[pos]))) {
        advance(1);
      }
    } else if (first >= line.size()) {
      pos = line.size();
      spare = 0;
      break;
    } else if (cols >= indent) {
      advance(indent);
    } else {
      kept.lazy = true;
      break;
    }
  }
  return kept;
}

bool Formatter::keeps_in_place(const KeptLine& kept) const {
  // A lazy continuation line gets the prefixes it lacked, and a line in a
  // container may be read differently then (as a setext underline, say);
  // the lines of a footnote definition are not taken apart here at all.
  if (kept.lazy) return false;
  // A tab stretches to the next multiple of four columns, so it keeps its
  // width only where the output's prefix leaves it in the same column
  // modulo four.
  const std::string_view rest = kept.line.substr(kept.pos);
  if (rest.find('\t') == std::string_view::npos) return true;
  return kept.column % kTabStop ==
         (writer_.prefix_width() + kept.spare) % kTabStop;
}

bool Formatter::keep_links(size_t begin, size_t end) {
  // Reference links in kept text still need their definitions, which the
  // formatter otherwise drops; they are written at the end of the document.
  for (size_t k = begin; k <= end; ++k) {
    const Event& e = doc_.events[k];
    if (e.type != EventType::EnterSpan ||
        (e.span() != SpanKind::Link && e.span() != SpanKind::Image) ||
        !is_reference(doc_.links[e.data].kind)) {
      continue;
    }
    const LinkDetail& link = doc_.links[e.data];
    // A label that runs over a line would carry the source's container
    // prefixes into the definition; a document that ends in an unclosed
    // block would read definitions after it as its content.
    if (link.label.find_first_of("\r\n") != std::string_view::npos ||
        document_ends_open()) {
      return false;
    }
    pending_links_.push_back(e.data);
  }
  return true;
}

bool Formatter::in_kept_text(std::string_view s) const {
  if (s.empty() || s.data() < source_.data() ||
      s.data() >= source_.data() + source_.size()) {
    return false;
  }
  const size_t at = static_cast<size_t>(s.data() - source_.data());
  for (const KeptSpan& span : kept_spans_) {
    if (at >= span.begin && at < span.end) return true;
  }
  return false;
}

void Formatter::write_kept_definitions() {
  // A definition that is itself kept needs no copy.
  std::vector<std::string_view> written;
  for (const uint32_t index : kept_links_) {
    const LinkDetail& link = doc_.links[index];
    if (in_kept_text(link.dest) ||
        std::find(written.begin(), written.end(), link.label) != written.end()) {
      continue;
    }
    written.push_back(link.label);
    writer_.request_blank_line();
    writer_.begin_line();
    writer_.write('[');
    writer_.write(link.label);
    writer_.write("]: ");
    if (link.dest_delim == '<' || link.dest.empty()) {
      writer_.write('<');
      writer_.write(link.dest);
      writer_.write('>');
    } else {
      writer_.write(link.dest);
    }
    if (link.title_delim != 0) {
      writer_.write(' ');
      writer_.write(link.title_delim);
      writer_.write(link.title);
      writer_.write(link.title_delim == '(' ? ')' : link.title_delim);
    }
  }
}

bool Formatter::ends_open(size_t end) {
  // The innermost block that the kept text ends with, past the ends of the
  // containers around it.
  const std::vector<Event>& events = doc_.events;
  size_t k = end;
  while (k > 0 && events[k].type == EventType::LeaveBlock &&
         (events[k].block() == BlockKind::BlockQuote ||
          events[k].block() == BlockKind::List ||
          events[k].block() == BlockKind::ListItem)) {
    --k;
  }
  const Event& leave = events[k];
  if (leave.type != EventType::LeaveBlock ||
      (leave.block() != BlockKind::CodeBlock &&
       leave.block() != BlockKind::HtmlBlock)) {
    return false;
  }
  size_t enter = k;
  while (enter > 0 && events[enter].type != EventType::EnterBlock) --enter;
  const Event& block = events[enter];
  const Event* last_line = enter + 1 < k ? &events[k - 1] : nullptr;
  if (block.block() == BlockKind::CodeBlock) {
    // A fence is closed when a line follows its content: the closing fence
    // (the info string's offset lies on the opening line).
    if (block.flags == 0) return false;
    uint32_t content_end = line_of(block.offset);
    if (last_line != nullptr) {
      content_end = std::max(content_end, line_of(last_line->offset));
    }
    return leave.data <= content_end;
  }
  // HTML blocks of start conditions 1 to 5 end only at their end condition;
  // the others end at a blank line.
  if (block.flags < 1 || block.flags > 5 || last_line == nullptr) return false;
  return !block_scan::scan_html_block_end(
      block.flags, source_.data(), last_line->offset,
      last_line->offset + last_line->length);
}

bool Formatter::document_ends_open() {
  if (document_end_ == DocumentEnd::Unknown) {
    document_end_ = !doc_.events.empty() && ends_open(doc_.events.size() - 1)
                        ? DocumentEnd::Open
                        : DocumentEnd::Closed;
  }
  return document_end_ == DocumentEnd::Open;
}

bool Formatter::keep_ignored(size_t index) {
  const IgnoreDirective directive = directive_at(index);
  if (directive != IgnoreDirective::Next && directive != IgnoreDirective::Start) {
    return false;
  }
  const std::vector<Event>& events = doc_.events;
  // The block (or, for a range, the blocks) after the directive, in the
  // same container.
  size_t last = index + 2;
  uint32_t last_line = 0;
  const Event* last_block = nullptr;
  for (size_t next = index + 3;
       next < events.size() && events[next].type != EventType::LeaveBlock;
       next = last + 1) {
    const IgnoreDirective found = directive_at(next);
    last = block_end(next, &last_line);
    last_block = &events[next];
    if (directive == IgnoreDirective::Next || found == IgnoreDirective::End) {
      break;
    }
  }
  if (last_block == nullptr) return false;  // nothing follows: a plain comment

  // Where keeping the text as written would change what it means, the
  // directive is written as a comment and the text after it is formatted.
  const Event& comment = events[index + 1];
  const uint32_t first_line = line_of(comment.offset) + 1;
  pending_links_.clear();
  if (!keep_links(index + 3, last)) return false;
  for (uint32_t line = first_line; line <= last_line; ++line) {
    if (!keeps_in_place(strip_kept_line(source_line(line)))) return false;
  }
  size_t after = last + 1;
  while (after < events.size() && events[after].type == EventType::LeaveBlock) {
    ++after;
  }
  if (after < events.size() && ends_open(last)) {
    // The empty line before what follows would be read into the unclosed
    // block.
    return false;
  }
  if (after == events.size()) {
    // At the end of the document the output loses its trailing white space,
    // and definitions written after an unclosed fence would become code.
    const KeptLine end = strip_kept_line(source_line(last_line));
    const std::string_view rest = end.line.substr(end.pos);
    if (rest.empty() || is_space_or_tab(rest.back()) || end.spare > 0 ||
        ((!kept_links_.empty() || !pending_links_.empty()) && ends_open(last))) {
      return false;
    }
  }
  // The copies come at the end, after every kept definition: kept text
  // that could define a label again (a label may be defined twice, and the
  // first definition wins) would take its own links from them. Known gap:
  // the same between two kept ranges, a label's first definition formatted
  // away, a later one kept in one range and a link in another.
  const KeptSpan span{static_cast<uint32_t>(line_start(first_line)),
                      static_cast<uint32_t>(line_start(last_line + 1))};
  kept_spans_.push_back(span);
  size_t copies = 0;
  for (const uint32_t link : pending_links_) {
    copies += in_kept_text(doc_.links[link].dest) ? 0 : 1;
  }
  const bool defines =
      source_.substr(span.begin, span.end - span.begin).find("]:") !=
      std::string_view::npos;
  if (defines && copies > 0) {
    kept_spans_.pop_back();
    return false;
  }
  kept_links_.insert(kept_links_.end(), pending_links_.begin(),
                     pending_links_.end());

  // The directive is written as any HTML block, so that it comes out the
  // same whether what follows is kept or not.
  flush_inline();
  enter_html_block(index);
  html_line(index + 1);
  leave_html_block();
  for (uint32_t line = first_line; line <= last_line; ++line) {
    const KeptLine kept = strip_kept_line(source_line(line));
    writer_.begin_line();
    writer_.write_spaces(kept.spare);
    writer_.write(kept.line.substr(kept.pos));
  }
  position_ = last;
  // The next block joins the kept one as it would join the same block
  // formatted: a list after a kept list must not join it, and the output
  // must not depend on whether the text was kept (a range kept on the next
  // format only).
  Container& c = containers_.back();
  c.last = Last::Other;
  if (last_block->type != EventType::EnterBlock) {
    c.last = Last::Paragraph;  // the text of a tight list item
  } else if (last_block->block() == BlockKind::Paragraph) {
    c.last = Last::Paragraph;
  } else if (last_block->block() == BlockKind::List) {
    const char marker = static_cast<char>(last_block->flags & kListMarkerMask);
    c.last = Last::List;
    c.last_ordered = marker == '.' || marker == ')';
    c.last_marker = marker;
  }
  return true;
}

}  // namespace tidymark
