// Block handlers: headings, block quotes, code blocks, HTML blocks and
// thematic breaks. Every block is separated from the one before it by one
// blank line; the line writer adds the container prefixes.
#include <algorithm>

#include "formatter/formatter_impl.h"
#include "parser/block_scanners.h"

namespace tidymark {

namespace {

constexpr uint16_t kHeadingLevelMask = 0xFF;
// Fences are at least three characters long
// (https://spec.commonmark.org/0.31.2/#fenced-code-blocks).
constexpr size_t kMinFence = 3;

std::string_view trim_leading_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  return s;
}

std::string_view trim_spaces(std::string_view s) {
  s = trim_leading_spaces(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Returns the length of the run of `c` that begins a code line after its
// indentation. Any indentation counts: a tab's width depends on the column
// it lands in, which the output's prefixes change.
size_t leading_run(std::string_view text, char c) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t n = 0;
  while (i + n < text.size() && text[i + n] == c) ++n;
  return n;
}

}  // namespace

void Formatter::leave_heading(size_t index) {
  // The heading's inline events run from just after its start event.
  size_t enter = index;
  while (enter > 0 && !(doc_.events[enter].type == EventType::EnterBlock &&
                        doc_.events[enter].block() == BlockKind::Heading)) {
    --enter;
  }
  const unsigned level = doc_.events[enter].flags & kHeadingLevelMask;
  inline_.build(source_, doc_, enter + 1, index);
  run_begin_ = kNoRun;
  writer_.request_blank_line();
  write_inline_block(enter + 1, index, std::clamp(level, 1u, 6u));
  note_block(Last::Other);
}

void Formatter::enter_quote() {
  const bool blank_before = writer_.blank_pending();
  writer_.request_blank_line();
  writer_.push_quote();
  containers_.push_back(
      Container{false, Last::Nothing, false, 0, blank_before});
}

void Formatter::leave_quote() {
  flush_inline();
  // An empty block quote writes nothing and is no neighbour of anything.
  const bool wrote = writer_.top_started();
  const bool blank_before = containers_.back().blank_before;
  // A quote around an HTML block left open closes it at a line without
  // ">", which the empty line after the quote is.
  if (containers_.size() <= html_open_depth_) {
    html_open_depth_ = 0;
    writer_.hold_next_blank_line(false);
  }
  writer_.pop();
  containers_.pop_back();
  if (wrote) {
    note_block(Last::Other);
  } else {
    writer_.set_blank_pending(blank_before);
    // An item's first block that wrote nothing leaves its marker line to
    // the next one, which a paragraph shares.
    writer_.take_back_marker_line();
  }
}

void Formatter::enter_code_block(size_t index) {
  const Event& e = doc_.events[index];
  std::string_view info;
  if (e.flags != 0) info = trim_spaces(source_.substr(e.offset, e.length));
  // A backtick fence cannot carry an info string with a backtick in it.
  const char fence_char = info.find('`') != std::string_view::npos ? '~' : '`';
  size_t longest = 0;
  for (size_t k = index + 1; k < doc_.events.size(); ++k) {
    const Event& line = doc_.events[k];
    if (line.type != EventType::Text) break;
    longest = std::max(
        longest,
        leading_run(source_.substr(line.offset, line.length), fence_char));
  }
  fence_.assign(std::max(kMinFence, longest + 1), fence_char);
  writer_.request_blank_line();
  writer_.begin_line();
  writer_.write(fence_);
  // An info string that begins with the fence character would lengthen the
  // fence ("~~~" and "~`").
  if (!info.empty() && info[0] == fence_char) writer_.write(' ');
  writer_.write(info);
}

void Formatter::code_line(const Event& e) {
  writer_.begin_line();
  writer_.write_spaces(e.data);
  writer_.write(source_.substr(e.offset, e.length));
}

void Formatter::leave_code_block() {
  writer_.begin_line();
  writer_.write(fence_);
  note_block(Last::Other);
}

void Formatter::enter_html_block(size_t index) {
  html_blank_before_ = writer_.blank_pending();
  html_wrote_ = false;
  html_type_ = doc_.events[index].flags;
  html_last_line_ = kNoRun;
  writer_.request_blank_line();
}

void Formatter::html_line(size_t index) {
  // The lines of an HTML block are written one after the other, unchanged.
  // Blank lines wait until a line with content follows: at the block's end
  // they are its text only where no end condition closed it (see
  // leave_html_block).
  const Event& e = doc_.events[index];
  const std::string_view text = source_.substr(e.offset, e.length);
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    if (html_blank_begin_ == kNoRun) html_blank_begin_ = index;
    return;
  }
  const size_t first = html_blank_begin_ == kNoRun ? index : html_blank_begin_;
  html_blank_begin_ = kNoRun;
  for (size_t k = first; k <= index; ++k) {
    const Event& line = doc_.events[k];
    std::string_view content = source_.substr(line.offset, line.length);
    // The first line keeps its indentation (at most three spaces, or it
    // would open no HTML block) where that keeps the block in its place:
    // not on an item's marker line, where it would move the item's
    // content; not after a list, whose last item it could join (the
    // canonical marker may be narrower than the source's); not with a tab
    // in it, whose width depends on the column the prefix leaves.
    const bool keep_indent =
        html_wrote_ ||
        (line.data == 0 && !writer_.marker_pending() &&
         containers_.back().last != Last::List &&
         content.find_first_not_of(' ') ==
             content.find_first_not_of(" \t"));
    writer_.begin_line();
    if (!html_wrote_) {
      if (!keep_indent) content = trim_leading_spaces(content);
    } else {
      writer_.write_spaces(line.data);
    }
    html_wrote_ = true;
    html_last_line_ = k;
    writer_.write(content);
  }
}

void Formatter::leave_html_block() {
  const size_t blank_begin = html_blank_begin_;
  html_blank_begin_ = kNoRun;
  if (html_wrote_) {
    note_block(Last::Other);
    // An HTML block of conditions 1 to 5 that its end condition did not
    // close (its container or the document's end did) goes on over empty
    // lines, and each one is a line of its text ("<pre>" then two empty
    // lines renders "<pre>" and two line endings): the empty lines at its
    // end are written as its own. An empty line written after them inside
    // the list items around it would be read into it as well, so the next
    // block follows without one, as in the source: an HTML block takes no
    // lazy line, so an unindented line closes the items there.
    const Event& last = doc_.events[html_last_line_];
    if (html_type_ >= 1 && html_type_ <= 5 &&
        !block_scan::scan_html_block_end(
            html_type_, source_.data(), last.offset,
            size_t{last.offset} + last.length,
            settings_.flavor != Flavor::Gfm)) {
      for (size_t k = blank_begin; k < position_; ++k) writer_.begin_line();
      html_open_depth_ = containers_.size();
      writer_.hold_next_blank_line(true);
    }
  } else {
    writer_.set_blank_pending(html_blank_before_);
  }
}

void Formatter::thematic_break() {
  // On the marker line of a "-" item, "---" would make the whole line one
  // thematic break; "***" keeps the item.
  // At the very top, "---" would open front matter if another "---" line
  // follows.
  const char bullet = writer_.pending_bullet();
#ifdef TIDYMARK_BREAK_ONE_RULE
  // A test build breaks this rule on purpose, to show that the
  // document-level net in the pipeline catches what a rule misses.
  const bool item_rule = bullet == 0 && bullet != 0;
#else
  const bool item_rule = bullet == '-';
#endif
  const bool at_top = containers_.size() == 1 && !writer_.top_started();
  writer_.request_blank_line();
  writer_.begin_line();
  writer_.write(item_rule || at_top ? "***" : "---");
  note_block(Last::Other);
}

}  // namespace tidymark
