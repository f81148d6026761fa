// The block constructs of GitHub Flavored Markdown (Flavor::Gfm), as
// GitHub's renderer (cmark-gfm) reads them: tables, task list items and
// footnote definitions. https://github.github.com/gfm/
#include "parser/block_parser.h"
#include "parser/gfm_scanners.h"

namespace tidymark {

uint32_t BlockParser::try_table_start(uint32_t paragraph) {
  // https://github.github.com/gfm/#tables-extension-: a delimiter row
  // under a header row of as many cells. The header is the paragraph's
  // last line; the lines before it stay a paragraph.
  Node& p = nodes_[paragraph];
  if (p.line_end == p.line_begin) return kNoNode;
  const size_t first_align = doc_.table_aligns.size();
  const uint32_t columns = gfm_scan::scan_delimiter_row(
      src_.data(), first_nonspace_, line_end_, &doc_.table_aligns);
  if (columns == 0) return kNoNode;
  const uint32_t header_line = p.line_end - 1;
  const LineSpan header = lines_[header_line];
  // A lazy line that a container's prefix partly took a tab from keeps
  // the tab's other columns as spaces before its text (see pads_), which
  // cmark-gfm reads as the row's first cell: " |" is a row of one cell.
  if (gfm_scan::scan_table_row(src_.data(), header.offset,
                               header.offset + header.length, nullptr,
                               pads_[header_line] != 0) != columns) {
    doc_.table_aligns.resize(first_align);
    return kNoNode;
  }
  uint32_t table = paragraph;
  if (p.line_end - p.line_begin > 1) {
    // cmark-gfm makes the lines before the header a paragraph of their own
    // that it never reads link reference definitions from.
    p.line_end = header_line;
    p.level = kTablePreamble;
    const uint32_t parent = p.parent;
    finalize(paragraph, line_number_ - 2);
    table = add_child(parent, NodeKind::Table, header.offset,
                      line_number_ - 1);
  } else {
    // The paragraph's node becomes the table, which holds rows instead of
    // lines.
    p.kind = NodeKind::Table;
    p.first_child = p.last_child = kNoNode;
  }
  // The table's columns are set before its header row closes, whose
  // events a streaming parse makes then.
  Node& t = nodes_[table];
  t.start_line = line_number_ - 1;
  t.offset = header.offset;
  t.first_align = static_cast<uint32_t>(first_align);
  t.length = columns;
  const uint32_t row = add_child(table, NodeKind::TableRow, header.offset);
  Node& r = nodes_[row];
  r.level = 1;
  r.start_line = line_number_ - 1;
  r.line_begin = header_line;
  r.line_end = header_line + 1;
  tip_ = finalize(row, line_number_ - 1);
  advance_offset(line_end_ - offset_, false);
  return table;
}

void BlockParser::add_table_row(uint32_t table) {
  add_child(table, NodeKind::TableRow, first_nonspace_);
  add_line(first_nonspace_, 0);
  tip_ = finalize(tip_, line_number_);
  advance_offset(line_end_ - offset_, false);
}

uint32_t BlockParser::open_footnote_definition(uint32_t container,
                                               uint32_t matched,
                                               uint32_t label_end) {
  const uint32_t at = first_nonspace_;
  advance_offset(at + matched - offset_, false);
  const uint32_t node = add_child(container, NodeKind::FootnoteDefinition, at);
  Node& n = nodes_[node];
  n.offset = at + 2;
  n.length = label_end - n.offset;
  Definition label;
  label.label = src_.substr(n.offset, n.length);
  if (footnote_map_.find(label.label) == nullptr) {
    label.index = static_cast<uint32_t>(doc_.footnotes.size());
    doc_.footnotes.push_back(label.label);
    footnote_map_.add(label);
  }
  return node;
}

bool BlockParser::try_task_box(uint32_t item) {
  // cmark-gfm looks for the marker and the box from the start of the
  // line, so an item inside a block quote is never a task; and it takes
  // an "[x]" anywhere on the line for a checked box. It looks on every
  // line whose last matched container is the item, not only the item's
  // first: on a line of an item with no paragraph open yet ("2." above
  // "   23 [x] y") or a lazy line of one in a deeper container; the three
  // bytes it then skips are taken from the line's text.
  bool checked = false;
  if (!gfm_scan::scan_task_line(src_.data(), line_start_, line_end_,
                                &checked)) {
    return false;
  }
  const uint16_t task = checked ? kTaskItem | kTaskChecked : kTaskItem;
  nodes_[item].task = static_cast<uint8_t>(task >> 8);
  // Streamed, an item that a block of it closed before this line has its
  // EnterBlock already: the event takes the box too.
  for (size_t i = 1; streaming_ && i < entered_depth_; ++i) {
    if (open_path_[i] != item) continue;
    Event& e = doc_.events[enter_at_[i]];
    e.flags = static_cast<uint16_t>((e.flags & kItemIndentMask) | task);
  }
  constexpr uint32_t kBoxLength = 3;  // "[ ]"
  advance_offset(kBoxLength, false);
  return true;
}

void BlockParser::emit_table_cells(const Node& row, uint32_t columns) {
  const LineSpan line = lines_[row.line_begin];
  cells_.clear();
  gfm_scan::scan_table_row(src_.data(), line.offset, line.offset + line.length,
                           &cells_, pads_[row.line_begin] != 0);
  const GfmInlines gfm{&footnote_map_};
  for (size_t i = 0; i < cells_.size(); ++i) {
    const gfm_scan::CellSpan cell = cells_[i];
    push_block_event(EventType::EnterBlock, BlockKind::TableCell,
                     i < columns ? 0 : kTableExtraCell, cell.from,
                     cell.to - cell.from, 0);
    if (cell.to > cell.from) {
      const LineSpan content{cell.from, cell.to - cell.from};
      parse_inlines(src_, &content, 1, refs_, doc_, &gfm);
    }
    push_block_event(EventType::LeaveBlock, BlockKind::TableCell,
                     i < columns ? 0 : kTableExtraCell, cell.from, 0, 0);
  }
}

}  // namespace tidymark
