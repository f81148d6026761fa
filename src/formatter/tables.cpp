// GitHub Flavored Markdown tables: every row between a leading and a
// trailing pipe, each cell padded to its column's widest cell (by display
// width), the delimiter row of dashes with the alignment colons, and cell
// text in the canonical inline style on one line, never wrapped.
#include <algorithm>

#include "formatter/display_width_tables.h"
#include "formatter/formatter_impl.h"
#include "parser/inline_scan.h"

namespace tidymark {

namespace {

// A delimiter row cell has at least three dashes in the canonical style.
constexpr size_t kMinColumnWidth = 3;

template <size_t N>
bool in_ranges(const uint32_t (&ranges)[N][2], uint32_t cp) {
  size_t lo = 0;
  size_t hi = N;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (cp < ranges[mid][0]) {
      hi = mid;
    } else if (cp > ranges[mid][1]) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

size_t display_width(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++width;
      ++i;
      continue;
    }
    uint32_t length = 0;
    const uint32_t cp = inline_scan::decode_forward(
        text.data(), static_cast<uint32_t>(i),
        static_cast<uint32_t>(text.size()), &length);
    i += length == 0 ? 1 : length;
    if (in_ranges(kZeroWidthRanges, cp)) continue;
    width += in_ranges(kWideRanges, cp) ? 2 : 1;
  }
  return width;
}

void Formatter::enter_table(size_t index) {
  const Event& e = doc_.events[index];
  table_columns_ = e.flags;
  table_aligns_ = e.data;
  table_rows_ = 0;
  table_cells_.clear();
  table_row_sizes_.clear();
  if (!pipes_unescaped_before(index)) writer_.request_blank_line();
}

bool Formatter::pipes_unescaped_before(size_t index) const {
  // GitHub's renderer unescapes every "\|" of the paragraph lines right
  // before a table's header row as it does in cells ("`\|`" there is code
  // "|", raw HTML too); apart from the table they would mean the source's
  // "\|".
  // So a paragraph holding one stays on the lines right before the table.
  const std::vector<Event>& events = doc_.events;
  if (index == 0 || index + 1 >= events.size() ||
      events[index + 1].type != EventType::EnterBlock) {
    return false;
  }
  // The paragraph's inline events end right before the table (in a tight
  // item it has no block events of its own).
  size_t last = index - 1;
  if (events[last].type == EventType::LeaveBlock &&
      events[last].block() == BlockKind::Paragraph) {
    if (last == 0) return false;
    --last;
  }
  bool pipe = false;
  size_t k = last + 1;
  for (; k > 0; --k) {
    const Event& e = events[k - 1];
    if (e.type == EventType::EnterBlock || e.type == EventType::LeaveBlock) {
      break;
    }
    if (e.type == EventType::Text &&
        (e.text() == TextKind::Normal || e.text() == TextKind::Code ||
         e.text() == TextKind::InlineHtml) &&
        source_.substr(e.offset, e.length).find("\\|") !=
            std::string_view::npos) {
      pipe = true;
    }
  }
  if (!pipe || k == last + 1) return false;
  // Right before: one line ending between its text and the header row.
  const size_t from = size_t{events[last].offset} + events[last].length;
  const size_t to = events[index + 1].offset;
  if (to <= from) return false;
  // A line ending is "\n", "\r" or "\r\n": a blank line of "\r\r"
  // between them separates the paragraph as one of "\n\n" does.
  const std::string_view between = source_.substr(from, to - from);
  size_t endings = 0;
  for (size_t i = 0; i < between.size(); ++i) {
    if (between[i] == '\n' ||
        (between[i] == '\r' &&
         (i + 1 >= between.size() || between[i + 1] != '\n'))) {
      ++endings;
    }
  }
  return endings == 1;
}

void Formatter::enter_table_row() {
  table_row_sizes_.push_back(0);
  ++table_rows_;
}

void Formatter::leave_table_cell() {
  std::string text;
  if (run_begin_ != kNoRun) {
    inline_.set_in_cell(true);
    inline_.build(source_, doc_, run_begin_, position_);
    inline_.set_in_cell(false);
    run_begin_ = kNoRun;
    text = inline_.single_line();
  }
  // A cell is split at every "|" that is not written "\|", in code spans
  // too (where GitHub reads "\|" as "|").
  std::string escaped;
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '|' && backslashes % 2 == 0) escaped.push_back('\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    escaped.push_back(c);
  }
  table_cells_.push_back(std::move(escaped));
  ++table_row_sizes_.back();
}

void Formatter::leave_table() {
  const size_t columns = table_columns_;
  std::vector<size_t> widths(columns, kMinColumnWidth);
  size_t first = 0;
  for (size_t row = 0; row < table_row_sizes_.size(); ++row) {
    const size_t count = table_row_sizes_[row];
    for (size_t i = 0; i < count && i < columns; ++i) {
      widths[i] = std::max(widths[i], display_width(table_cells_[first + i]));
    }
    first += count;
  }
  first = 0;
  for (size_t row = 0; row < table_row_sizes_.size(); ++row) {
    const size_t count = table_row_sizes_[row];
    writer_.begin_line();
    writer_.write('|');
    for (size_t i = 0; i < std::max(count, columns); ++i) {
      const std::string_view text =
          i < count ? std::string_view(table_cells_[first + i])
                    : std::string_view();
      writer_.write(' ');
      if (i >= columns) {
        // Cells past the header's count are kept, unpadded.
        writer_.write(text);
        writer_.write(text.empty() ? "|" : " |");
        continue;
      }
      const size_t pad = widths[i] - std::min(widths[i], display_width(text));
      size_t before = 0;
      switch (doc_.table_aligns[table_aligns_ + i]) {
        case TableAlign::None:
        case TableAlign::Left:
          break;
        case TableAlign::Center:
          before = pad / 2;
          break;
        case TableAlign::Right:
          before = pad;
          break;
      }
      writer_.write_spaces(before);
      writer_.write(text);
      writer_.write_spaces(pad - before);
      writer_.write(" |");
    }
    first += count;
    if (row == 0) {
      writer_.begin_line();
      writer_.write('|');
      for (size_t i = 0; i < columns; ++i) {
        const TableAlign align = doc_.table_aligns[table_aligns_ + i];
        const bool left = align == TableAlign::Left || align == TableAlign::Center;
        const bool right =
            align == TableAlign::Right || align == TableAlign::Center;
        writer_.write(' ');
        if (left) writer_.write(':');
        const size_t colons = (left ? 1 : 0) + (right ? 1 : 0);
        for (size_t k = colons; k < widths[i]; ++k) writer_.write('-');
        if (right) writer_.write(':');
        writer_.write(" |");
      }
    }
  }
  note_block(Last::Other);
}

}  // namespace tidymark
