// The event loop: one handler per event kind, inline events gathered until
// the block that holds them ends.
#include "formatter/formatter.h"

#include <utility>

#include "formatter/formatter_impl.h"

namespace tidymark {

namespace {

// Output is reserved a little larger than the input: the canonical form
// mostly keeps the size, and growing once is cheaper than growing often.
constexpr size_t kReserveNumerator = 11;
// The constructor divides before it multiplies, so a source of 1005 bytes reserves 1005 / 10 * 11
// + 16 = 1116 bytes; the added 16 keeps the reserve above zero for sources under 10 bytes.
constexpr size_t kReserveDenominator = 10;

}  // namespace

Formatter::Formatter(std::string_view source, const Document& doc,
                     const FormatSettings& settings, size_t max_output,
                     std::string buffer, WrittenBlocks* written)
    : source_(source),
      doc_(doc),
      settings_(settings),
      written_(written),
      writer_(source.size() / kReserveDenominator * kReserveNumerator + 16,
              max_output, std::move(buffer)) {
  // The document itself is the bottom container, so containers_.back() is valid even for a block
  // outside any quote or item.
  containers_.push_back(Container{false, Last::Nothing, false, 0, false});
  pre_in_source_ = source.find("<pre><code") != std::string_view::npos;
  inline_.set_limit(max_output);
  inline_.set_flavor(settings.flavor);
}

std::optional<std::string> Formatter::run() {
  const std::vector<Event>& events = doc_.events;
  // The depth of the block being handled, and where the top-level block
  // open began: its first event and the output size then.
  size_t depth = 0;
  size_t top_event = 0;
  size_t top_out = 0;
  // position_ is a member because keep_ignored moves it to the last event it kept; the loop's
  // increment then goes on with the event after that.
  for (position_ = 0; position_ < events.size(); ++position_) {
    switch (events[position_].type) {
      case EventType::EnterBlock:
        if (depth++ == 0) {
          top_event = position_;
          top_out = writer_.size();
        }
        // This is asked before enter_block because a kept range is written by keep_ignored itself.
        // The directive's own LeaveBlock is then skipped too, so the depth counted for it above
        // has to be taken back.
        if (keep_ignored(position_)) {
          // The kept blocks' events are passed over whole.
          --depth;
          // Dropping the pointer as well keeps every later block from being reported, also when
          // the directive stood deep inside a top-level block.
          if (written_ != nullptr) written_->lost_track();
          written_ = nullptr;
        } else {
          enter_block(position_);
        }
        break;
      case EventType::LeaveBlock:
        // A paragraph's text is written only here, so the report below has to come after it to see
        // the whole output of the block.
        leave_block(position_);
        // The decrement stands first in the condition so that it runs for every LeaveBlock; after
        // a null check it would be skipped and the depth would drift.
        if (--depth == 0 && written_ != nullptr && !writer_.overflowed()) {
          written_->written(top_event, position_ + 1, top_out,
                            writer_.written(top_out),
                            verified_at_ == position_);
        }
        break;
      case EventType::EnterSpan:
        inline_event(position_);
        break;
      case EventType::LeaveSpan:
        inline_event(position_);
        break;
      case EventType::Text:
        text(position_);
        break;
    }
    if (writer_.overflowed()) return std::nullopt;
  }
  // Here position_ equals events.size(), so a run still open reaches to the last event.
  flush_inline();
  // These definitions are not reported to written_, which was dropped when the first range was
  // kept.
  if (!kept_links_.empty()) write_kept_definitions();
  if (writer_.overflowed()) return std::nullopt;
  return writer_.finish();
}

void Formatter::enter_block(size_t index) {
  // The text of a tight item ends only where the next block starts: in "- a" with a nested "- b",
  // "a" is written here, before the inner list opens.
  flush_inline();
  const BlockKind kind = doc_.events[index].block();
  // GitHub reads the rest of a task box's line as paragraph text: any
  // other first block of the item begins on the line after the box.
  if (kind != BlockKind::Paragraph && writer_.box_pending()) {
    writer_.begin_marker_line();
  }
  switch (kind) {
    case BlockKind::Paragraph:
      break;
    case BlockKind::Heading:
      break;
    case BlockKind::BlockQuote:
      // Each push here has its pop in leave_block, so source_indents_ lists the open containers
      // from the outside in, the order in which strip_kept_line takes their prefixes off.
      source_indents_.push_back(kQuoteIndent);
      enter_quote();
      break;
    case BlockKind::List:
      enter_list(index);
      break;
    case BlockKind::ListItem:
      source_indents_.push_back(doc_.events[index].flags & kItemIndentMask);
      enter_item(index);
      break;
    case BlockKind::CodeBlock:
      enter_code_block(index);
      break;
    case BlockKind::HtmlBlock:
      enter_html_block(index);
      break;
    case BlockKind::ThematicBreak:
      thematic_break();
      break;
    case BlockKind::Table:
      enter_table(index);
      break;
    case BlockKind::TableRow:
      enter_table_row();
      break;
    case BlockKind::TableCell:
      break;
    case BlockKind::FootnoteDefinition:
      // The opaque indent makes strip_kept_line mark every line as lazy, so an ignore directive
      // inside a footnote definition keeps nothing and its text is formatted.
      source_indents_.push_back(kOpaqueIndent);
      enter_footnote_definition(index);
      break;
  }
}

void Formatter::leave_block(size_t index) {
  switch (doc_.events[index].block()) {
    case BlockKind::Paragraph:
      flush_inline();
      break;
    case BlockKind::Heading:
      // The heading's run is still unwritten here and is left to leave_heading, since flush_inline
      // would write it as a paragraph.
      leave_heading(index);
      break;
    case BlockKind::BlockQuote:
      source_indents_.pop_back();
      leave_quote();
      break;
    case BlockKind::List:
      leave_list();
      break;
    case BlockKind::ListItem:
      source_indents_.pop_back();
      leave_item();
      break;
    case BlockKind::CodeBlock:
      leave_code_block();
      break;
    case BlockKind::HtmlBlock:
      leave_html_block();
      break;
    case BlockKind::ThematicBreak:
      break;
    case BlockKind::Table:
      leave_table();
      break;
    case BlockKind::TableRow:
      break;
    case BlockKind::TableCell:
      leave_table_cell();
      break;
    case BlockKind::FootnoteDefinition:
      source_indents_.pop_back();
      leave_item();
      break;
  }
}

void Formatter::text(size_t index) {
  const Event& e = doc_.events[index];
  switch (e.text()) {
    case TextKind::Normal:
      inline_event(index);
      break;
    case TextKind::Code:
      inline_event(index);
      break;
    case TextKind::InlineHtml:
      inline_event(index);
      break;
    case TextKind::SoftBreak:
      inline_event(index);
      break;
    case TextKind::HardBreak:
      inline_event(index);
      break;
    case TextKind::FootnoteReference:
      inline_event(index);
      break;
    case TextKind::FootnoteText:
      inline_event(index);
      break;
    case TextKind::CodeLine:
      code_line(e);
      break;
    case TextKind::HtmlLine:
      html_line(index);
      break;
  }
}

void Formatter::inline_event(size_t index) {
  // Only the first index is stored. With inline events 5 to 8 and a block event at 9, the run is
  // [5, 9), read back from doc_ when it is flushed.
  if (run_begin_ == kNoRun) run_begin_ = index;
}

void Formatter::flush_inline() {
  // The text of a paragraph, or of a tight list item, which has no
  // paragraph events of its own.
  if (run_begin_ == kNoRun) return;
  const size_t begin = run_begin_;
  // Both switches must be set before build reads the run, and they are cleared on both ways out so
  // that they do not carry over to the next use of inline_.
  inline_.set_colon_after_reference(settings_.flavor == Flavor::Gfm);
  inline_.set_after_box(settings_.flavor == Flavor::Gfm &&
                        writer_.marker_pending() && writer_.innermost_box());
  inline_.build(source_, doc_, begin, position_);
  run_begin_ = kNoRun;
  // A run that builds to nothing asks for no blank line and leaves the container's last block as
  // it was, so the next block joins as if the run were not there.
  if (inline_.empty()) {
    inline_.set_colon_after_reference(false);
    inline_.set_after_box(false);
    return;
  }
  writer_.request_blank_line();
  write_inline_block(begin, position_, 0);
  inline_.set_colon_after_reference(false);
  inline_.set_after_box(false);
  note_block(Last::Paragraph);
}

void Formatter::note_block(Last last) {
  Container& c = containers_.back();
  c.last = last;
}

std::optional<std::string> format_events(std::string_view source,
                                         const Document& doc,
                                         const FormatSettings& settings,
                                         size_t max_output) {
  // A Formatter serves one run: run() does not reset the containers, kept links or output it
  // gathers.
  Formatter formatter(source, doc, settings, max_output);
  return formatter.run();
}

std::optional<std::string> format_events(std::string_view source,
                                         const Document& doc,
                                         const FormatSettings& settings,
                                         size_t max_output,
                                         std::string buffer,
                                         WrittenBlocks* written) {
  Formatter formatter(source, doc, settings, max_output, std::move(buffer),
                      written);
  return formatter.run();
}

}  // namespace tidymark
