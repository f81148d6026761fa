// Block structure, phase one of
// https://spec.commonmark.org/0.31.2/#appendix-a-parsing-strategy: each line
// first continues the open blocks it matches, then may open new ones, and
// what remains is added as text to the innermost block.
#include <algorithm>
#include <cstring>

#include "parser/block_parser.h"
#include "parser/byte_block.h"
#include "parser/block_scanners.h"
#include "parser/parser.h"

namespace tidymark {

namespace {

using block_scan::can_start_block;
using block_scan::is_space_or_tab;

// https://spec.commonmark.org/0.31.2/#tabs: tab stops every 4 columns.
constexpr uint32_t kTabStop = 4;
// https://spec.commonmark.org/0.31.2/#indented-code-blocks: 4 columns of
// indentation make a line code.
constexpr uint32_t kCodeIndent = 4;
// https://spec.commonmark.org/0.31.2/#list-items: 5 or more spaces after a
// marker mean the content is indented code, so the padding is one space.
constexpr uint32_t kMaxMarkerSpaces = 4;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Streaming: the open blocks the path has room for before it grows.
constexpr size_t kOpenBlocks = 32;
// Sources this large are parsed as their blocks close (see the
// constructor): below it the tree of even a document of short lines holds
// a few megabytes, and the walk of a whole tree costs some per cent less
// time.
constexpr size_t kStreamFromBytes = size_t{256} << 10;

// Returns the columns that the spaces and tabs of s[start, end) reach.
uint32_t leading_columns(std::string_view s, uint32_t start, uint32_t end) {
  uint32_t column = 0;
  for (uint32_t i = start; i < end && is_space_or_tab(s[i]); ++i) {
    column = s[i] == '\t' ? column + kTabStop - column % kTabStop : column + 1;
  }
  return column;
}

struct LineEndingBytes {
  size_t count = 0;  // bytes that are "\n" or "\r"
  size_t crs = 0;    // of them "\r"
  bool label_colon = false;  // a "]" right before a ":" (see BlockParser)
};

// Counts the bytes of `s` that are "\n" or "\r", and the "\r" among them,
// and finds whether a "]" comes right before a ":" somewhere, in one pass and
// a block of bytes at a time: each lane of a vector of one-byte counts adds
// one per match, and the lanes are summed before any can pass 255.
// (A plain loop, even with a one-byte count per chunk, compiled to about one
// instruction per byte; a pass for each byte read a large document twice.)
LineEndingBytes count_line_ending_bytes(std::string_view s) {
  LineEndingBytes found;
  size_t& total = found.count;
  size_t i = 0;
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  constexpr size_t kBlock = byte_block::kSize;
  // What a one-byte lane holds before the lanes are summed.
  constexpr size_t kMaxBlocksPerSum = 255;
  Block label_colons = {};
  // A block and the byte after it are read.
  while (s.size() - i > kBlock) {
    const size_t blocks =
        std::min(kMaxBlocksPerSum, (s.size() - i - 1) / kBlock);
    Block counts = {};
    Block crs = {};
    for (size_t b = 0; b < blocks; ++b, i += kBlock) {
      const Block v = byte_block::load(s.data() + i);
      const Block next = byte_block::load(s.data() + i + 1);
      const Block cr = (Block)(v == '\r');
      // A match is a lane of all ones: subtracting it adds one.
      counts -= (Block)(v == '\n') | cr;
      crs -= cr;
      label_colons |= (Block)(v == ']') & (Block)(next == ':');
    }
    for (size_t k = 0; k < kBlock; ++k) {
      total += counts[k];
      found.crs += crs[k];
    }
  }
  found.label_colon = byte_block::first_set_lane(label_colons) != kBlock;
#endif
  for (; i < s.size(); ++i) {
    total += s[i] == '\n' || s[i] == '\r';
    found.crs += s[i] == '\r';
    if (s[i] == ']' && i + 1 < s.size() && s[i + 1] == ':') {
      found.label_colon = true;
    }
  }
  return found;
}

bool accepts_lines(NodeKind kind) {
  return kind == NodeKind::Paragraph || kind == NodeKind::Heading ||
         kind == NodeKind::CodeBlock;
}

}  // namespace

BlockParser::BlockParser(std::string_view source, bool skip_bom,
                         Flavor flavor, ParseScratch* scratch,
                         Streaming streaming)
    : src_(source),
      skip_bom_(skip_bom),
      gfm_(flavor == Flavor::Gfm),
      scratch_(scratch) {
  if (scratch_ != nullptr) {
    // The event list is built in the scratch's buffers, which keep their
    // memory (warm pages; fresh ones each cost a page fault) from the last
    // parse. The block tree and the content lines are freed as before when
    // the parse ends: the formatting that follows does not need them, and
    // holding them through it would raise the peak memory of a call.
    Document& doc = scratch_->buffers_->doc;
    doc.events.clear();
    doc.links.clear();
    doc.strings.clear();
    doc.table_aligns.clear();
    doc.footnotes.clear();
    doc.footnote_texts.clear();
  }
  nodes_.add();  // the document, the default kind
  // A source line gives at most one content line, so the count of line
  // endings bounds them: the vectors never grow by copying, and hold no more
  // than the document needs (a fixed share of its size was several bytes
  // per input byte on documents of long lines).
  const LineEndingBytes endings = count_line_ending_bytes(source);
  has_cr_ = endings.crs != 0;
  has_lf_ = endings.count != endings.crs;
  line_bound_ = endings.count + 16;
  // Every link reference definition and footnote definition holds a "]"
  // right before its ":". Without one, no label can be defined after its
  // use, so each block's inlines can be parsed as it closes and its events
  // made then (see stream_closed), and the tree and the lines of closed
  // blocks not kept. That is done for a large source, whose tree would
  // weigh most; a smaller one is parsed faster by walking its whole tree.
  streaming_ = !endings.label_colon &&
               (streaming == Streaming::Always ||
                (streaming == Streaming::BySize &&
                 source.size() >= kStreamFromBytes));
  if (streaming_) {
    // Room for the open blocks of any ordinary document at once, rather
    // than growing from one.
    open_path_.reserve(kOpenBlocks);
    enter_at_.reserve(kOpenBlocks);
    open_path_.push_back(0);
    enter_at_.push_back(0);
  } else {
    lines_.reserve(line_bound_);
    pads_.reserve(lines_.capacity());
  }
}

Document BlockParser::run() {
  parse_all();
  return std::move(doc_);
}

const Document& BlockParser::run_in_scratch() {
  // The events go straight into the scratch's document, whose vectors keep
  // their memory from the last parse.
  doc_.events.swap(scratch_->buffers_->doc.events);
  doc_.links.swap(scratch_->buffers_->doc.links);
  parse_all();
  Document& out = scratch_->buffers_->doc;
  out.events.swap(doc_.events);
  out.links.swap(doc_.links);
  out.strings.swap(doc_.strings);
  out.table_aligns.swap(doc_.table_aligns);
  out.footnotes.swap(doc_.footnotes);
  out.footnote_texts.swap(doc_.footnote_texts);
  out.has_definitions = doc_.has_definitions;
  return out;
}

void BlockParser::run_in_pieces(EventSink* sink) {
  sink_ = sink;
  run_in_scratch();
  sink_ = nullptr;
}

void BlockParser::parse_all() {
  const char* s = src_.data();
  const size_t size = src_.size();
  size_t pos = 0;
  if (streaming_) reserve_first_events();
  if (skip_bom_ && src_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    pos = kByteOrderMark.size();
  }
  // The next '\n' and '\r' are found with memchr and remembered, so the
  // search is linear even though lines rarely hold a '\r'; a byte the
  // source does not hold (mostly "\r") is not searched for at all.
  size_t next_lf = has_lf_ ? 0 : size, next_cr = has_cr_ ? 0 : size;
  bool lf_valid = !has_lf_, cr_valid = !has_cr_;
  while (pos < size) {
    if (!lf_valid || next_lf < pos) {
      const void* p = std::memchr(s + pos, '\n', size - pos);
      next_lf = p ? static_cast<const char*>(p) - s : size;
      lf_valid = true;
    }
    if (!cr_valid || next_cr < pos) {
      const void* p = std::memchr(s + pos, '\r', size - pos);
      next_cr = p ? static_cast<const char*>(p) - s : size;
      cr_valid = true;
    }
    const size_t eol = next_lf < next_cr ? next_lf : next_cr;
    process_line(static_cast<uint32_t>(pos), static_cast<uint32_t>(eol));
    if (eol >= size) break;
    pos = eol + 1;
    if (s[eol] == '\r' && pos < size && s[pos] == '\n') ++pos;
  }
  // commonmark.js, by which a formatted document's meaning is judged, drops
  // the empty line after the last line ending only when that ending is
  // "\n"; after a final lone "\r" it reads one more empty line, which an
  // unclosed fence or HTML block keeps as content. cmark-gfm, the judge of
  // GFM, reads no such line.
  if (!gfm_ && size > 0 && s[size - 1] == '\r') {
    process_line(static_cast<uint32_t>(size), static_cast<uint32_t>(size));
  }
  while (tip_ != 0) tip_ = finalize(tip_, line_number_);
  finalize(0, line_number_);
  add_deferred_definitions();
  doc_.has_definitions = !refs_.empty() || !footnote_map_.empty();
  // Streaming, the pieces were handed on as top-level blocks ended; what
  // is left goes now (an empty document's one empty piece too).
  if (!streaming_) {
    emit();
  } else if (sink_ != nullptr &&
             (!doc_.events.empty() || !handed_on_)) {
    hand_on_piece();
  }
}

void BlockParser::find_first_nonspace() {
  // The scan is remembered while the offset has not passed it, so deep
  // containers do not rescan a line's leading white space.
  if (first_nonspace_ <= offset_) {
    uint32_t chars_to_tab = kTabStop - (column_ % kTabStop);
    first_nonspace_ = offset_;
    first_nonspace_column_ = column_;
    while (first_nonspace_ < line_end_) {
      const char c = src_[first_nonspace_];
      if (c == ' ') {
        ++first_nonspace_;
        ++first_nonspace_column_;
        if (--chars_to_tab == 0) chars_to_tab = kTabStop;
      } else if (c == '\t') {
        ++first_nonspace_;
        first_nonspace_column_ += chars_to_tab;
        chars_to_tab = kTabStop;
      } else {
        break;
      }
    }
  }
  indent_ = first_nonspace_column_ - column_;
  blank_ = first_nonspace_ >= line_end_;
}

void BlockParser::advance_offset(uint32_t count, bool columns) {
  while (count > 0 && offset_ < line_end_) {
    if (src_[offset_] == '\t') {
      const uint32_t chars_to_tab = kTabStop - (column_ % kTabStop);
      if (columns) {
        partially_consumed_tab_ = chars_to_tab > count;
        const uint32_t step = chars_to_tab < count ? chars_to_tab : count;
        column_ += step;
        offset_ += partially_consumed_tab_ ? 0 : 1;
        count -= step;
      } else {
        partially_consumed_tab_ = false;
        column_ += chars_to_tab;
        offset_ += 1;
        count -= 1;
      }
    } else {
      partially_consumed_tab_ = false;
      offset_ += 1;
      column_ += 1;
      count -= 1;
    }
  }
}

void BlockParser::add_line(uint32_t from, uint8_t pad) {
  push_line(LineSpan{from, line_end_ - from}, pad);
  nodes_[tip_].line_end = static_cast<uint32_t>(lines_.size());
}

void BlockParser::add_code_line() {
  // A tab only partly used by the container prefix leaves spaces behind.
  uint8_t pad = 0;
  uint32_t from = offset_;
  if (partially_consumed_tab_) {
    from += 1;
    pad = static_cast<uint8_t>(kTabStop - (column_ % kTabStop));
  }
  add_line(from, pad);
}

void BlockParser::process_line(uint32_t start, uint32_t end) {
  line_start_ = start;
  line_end_ = end;
  offset_ = start;
  column_ = 0;
  first_nonspace_ = start;
  first_nonspace_column_ = 0;
  indent_ = 0;
  thematic_break_kill_pos_ = start;
  blank_ = false;
  partially_consumed_tab_ = false;
  ++line_number_;

  uint32_t last_matched = 0;
  bool all_matched = true;
  // In GFM an item takes its indentation first, also from a blank line:
  // only a line indented less than the outermost item's content is sure
  // to walk as the last one did.
  const bool repeat_blank =
      blank_through_item_ &&
      block_scan::is_blank_line(src_.data(), start, end) &&
      (!gfm_ || leading_columns(src_, start, end) < blank_item_indent_);
  if (repeat_blank) {
    // The previous line was blank too and every open block continued
    // through it, the outermost item taking all its white space: this one
    // continues the same blocks the same way. Walking them again would make
    // blank lines inside deeply nested lists quadratic.
    offset_ = first_nonspace_ = end;
    blank_ = true;
    last_matched = tip_;
  } else if (repeats_blank_walk(start, end)) {
    // The same blank line as the last one, which every open block took:
    // it walks them the same way, to the same offset (GFM items take
    // their indentation from blank lines too, so the shortcut above holds
    // only for lines less indented; a line of the same bytes is walked
    // alike at any indentation).
    offset_ = start + blank_walk_.offset;
    column_ = blank_walk_.column;
    partially_consumed_tab_ = blank_walk_.partial_tab;
    first_nonspace_ = start + blank_walk_.first_nonspace;
    first_nonspace_column_ = blank_walk_.first_nonspace_column;
    indent_ = blank_walk_.indent;
    blank_ = true;
    last_matched = tip_;
  } else {
    blank_through_item_ = false;
    blank_walk_.valid = false;
    if (!check_open_blocks(&last_matched, &all_matched)) return;
    blank_through_item_ = blank_ && blank_through_item_ && all_matched;
    note_blank_walk(start, end, last_matched == tip_ && all_matched);
  }
  last_matched_ = last_matched;
  all_closed_ = last_matched == tip_;
  uint32_t container = last_matched;
  open_new_blocks(&container, all_matched);
  add_text_to_container(container);
}

void BlockParser::note_blank_walk(uint32_t start, uint32_t end,
                                  bool all_open_matched) {
  blank_walk_.valid = gfm_ && blank_ && all_open_matched;
  if (!blank_walk_.valid) return;
  blank_walk_.start = start;
  blank_walk_.length = end - start;
  blank_walk_.tip = tip_;
  blank_walk_.offset = offset_ - start;
  blank_walk_.column = column_;
  blank_walk_.partial_tab = partially_consumed_tab_;
  blank_walk_.first_nonspace = first_nonspace_ - start;
  blank_walk_.first_nonspace_column = first_nonspace_column_;
  blank_walk_.indent = indent_;
}

bool BlockParser::repeats_blank_walk(uint32_t start, uint32_t end) const {
  // Nothing opened or closed since (the line matched every open block, and
  // a blank line opens none), so the walk depends on the line alone.
  return blank_walk_.valid && blank_walk_.tip == tip_ &&
         end - start == blank_walk_.length &&
         std::memcmp(src_.data() + start, src_.data() + blank_walk_.start,
                     blank_walk_.length) == 0;
}

bool BlockParser::check_open_blocks(uint32_t* last_matched, bool* all_matched) {
  uint32_t c = 0;
  bool matched = true;
  // A blank line repeats the previous one's walk only when no block quote
  // stands outside the item that took it: a quote needs its ">" again.
  bool inside_quote = false;
  bool outermost_item = true;
  // The open blocks are a chain from the document down to the tip, each
  // the last child of the one above.
  while (c != tip_) {
    c = nodes_[c].last_child;
    find_first_nonspace();
    Node& n = nodes_[c];
    switch (n.kind) {
      case NodeKind::BlockQuote:
        if (indent_ <= 3 && peek(first_nonspace_) == '>') {
          advance_offset(indent_ + 1, true);
          if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
          inside_quote = true;
        } else {
          matched = false;
        }
        break;
      case NodeKind::ListItem: {
        // A blank line continues an item unless the item is still empty
        // (an item can begin with at most one blank line), whatever its
        // indentation. An item whose only content was link reference
        // definitions is not empty, as commonmark.js reads it; in GFM it
        // is (cmark-gfm frees such a paragraph once it ends).
        const bool outermost = outermost_item;
        outermost_item = false;
        if (gfm_ && indent_ >= n.marker_offset + n.padding) {
          // cmark-gfm, the judge of GFM, takes the item's indentation first,
          // also on a blank line: what lies beyond it stays (the spaces of
          // a blank line in a fenced code block).
          advance_offset(n.marker_offset + n.padding, true);
        } else if (blank_) {
          const bool empty =
              gfm_ ? !n.live_earlier && (n.last_child == kNoNode ||
                                         nodes_[n.last_child].vanished)
                   : !n.had_child;
          if (empty) {
            matched = false;
          } else {
            advance_offset(first_nonspace_ - offset_, false);
            if (!inside_quote && (outermost || !gfm_)) {
              blank_through_item_ = true;
              blank_item_indent_ = n.marker_offset + n.padding;
            }
          }
        } else if (indent_ >= n.marker_offset + n.padding) {
          advance_offset(n.marker_offset + n.padding, true);
        } else {
          matched = false;
        }
        break;
      }
      case NodeKind::CodeBlock:
        if (!n.fenced) {
          if (indent_ >= kCodeIndent) {
            advance_offset(kCodeIndent, true);
          } else if (blank_) {
            advance_offset(first_nonspace_ - offset_, false);
          } else {
            matched = false;
          }
        } else {
          if (indent_ <= 3 && peek(first_nonspace_) == n.fence_char &&
              block_scan::scan_close_fence(src_.data(), first_nonspace_,
                                           line_end_,
                                           n.fence_char) >= n.fence_length) {
            // The closing fence ends the block and uses up the line.
            tip_ = finalize(c, line_number_);
            return false;
          }
          for (uint32_t i = n.fence_offset;
               i > 0 && is_space_or_tab(peek(offset_)); --i) {
            advance_offset(1, true);
          }
        }
        break;
      case NodeKind::Heading:
      case NodeKind::ThematicBreak:
        matched = false;
        break;
      case NodeKind::HtmlBlock:
        // Conditions 6 and 7 end at a blank line, the others at their
        // end marker (checked when a line is added).
        if (n.html_type >= 6 && blank_) matched = false;
        break;
      case NodeKind::Paragraph:
        if (blank_) matched = false;
        break;
      case NodeKind::Table:
        // A table goes on while its lines are rows: a blank line, or one
        // holding nothing but a "|", ends it.
        if (gfm_scan::scan_table_row(src_.data(), first_nonspace_, line_end_,
                                     nullptr) == 0) {
          matched = false;
        }
        break;
      case NodeKind::TableRow:
        matched = false;
        break;
      case NodeKind::FootnoteDefinition:
        // cmark-gfm continues a footnote definition with four columns of
        // indentation or a line that is empty from its very start (a line
        // of a few spaces ends it). Such a blank line is not repeated for
        // the blocks inside, whose walk it does not follow.
        if (indent_ >= kCodeIndent) {
          advance_offset(kCodeIndent, true);
        } else if (line_start_ != line_end_) {
          matched = false;
        }
        inside_quote = true;
        blank_through_item_ = false;
        break;
      case NodeKind::Document:
      case NodeKind::List:
        break;
    }
    if (!matched) {
      *all_matched = false;
      *last_matched = nodes_[c].parent;
      return true;
    }
  }
  *all_matched = true;
  *last_matched = c;
  return true;
}

void BlockParser::open_new_blocks(uint32_t* container, bool all_matched) {
  const char* s = src_.data();
  NodeKind ct = nodes_[*container].kind;
  bool maybe_lazy = nodes_[tip_].kind == NodeKind::Paragraph;
  while (ct != NodeKind::CodeBlock && ct != NodeKind::HtmlBlock) {
    find_first_nonspace();
    const bool indented = indent_ >= kCodeIndent;
    const char c = peek(first_nonspace_);
    // Most lines start with a character no block can start with. In GFM a
    // delimiter row may start with "|" or ":", a footnote definition and a
    // task box with "[", and a table row with anything.
    if (!indented && !can_start_block(c) &&
        !(gfm_ && (c == '|' || c == ':' || c == '[' ||
                   ct == NodeKind::Table))) {
      break;
    }
    uint32_t label_end = 0;
    size_t after = 0;
    int level = 0;
    size_t matched = 0;
    block_scan::ListMarker marker;
    if (!indented && c == '>') {
      const uint32_t at = first_nonspace_;
      advance_offset(first_nonspace_ + 1 - offset_, false);
      if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
      *container = add_child(*container, NodeKind::BlockQuote, at);
      nodes_[*container].length = 1;
    } else if (!indented && c == '#' &&
               (level = block_scan::scan_atx_heading_start(
                    s, first_nonspace_, line_end_, &after))) {
      const uint32_t at = first_nonspace_;
      advance_offset(static_cast<uint32_t>(after) - offset_, false);
      *container = add_child(*container, NodeKind::Heading, at);
      nodes_[*container].level = static_cast<uint8_t>(level);
    } else if (!indented && (c == '`' || c == '~') &&
               (matched = block_scan::scan_open_fence(s, first_nonspace_,
                                                      line_end_, gfm_))) {
      const uint32_t at = first_nonspace_;
      *container = add_child(*container, NodeKind::CodeBlock, at);
      Node& n = nodes_[*container];
      n.fenced = true;
      n.fence_char = c;
      n.fence_length = static_cast<uint32_t>(matched);
      // In columns, as commonmark.js counts it (a tab may be partly used);
      // cmark-gfm counts the bytes from where the container prefix ended,
      // a tab it partly used being one, and skips that many columns on
      // the lines inside.
      n.fence_offset = static_cast<uint8_t>(
          gfm_ ? first_nonspace_ - offset_ : indent_);
      // The info string: the rest of the line, trimmed.
      uint32_t b = at + static_cast<uint32_t>(matched);
      uint32_t e = line_end_;
      while (b < e && block_scan::is_edge_space(s[b])) ++b;
      while (e > b && block_scan::is_edge_space(s[e - 1])) --e;
      n.offset = b;
      n.length = e - b;
      advance_offset(line_end_ - offset_, false);
    } else if (!indented && c == '<' &&
               (level = block_scan::scan_html_block_start(
                    s, first_nonspace_, line_end_,
                    // Condition 7 cannot interrupt a paragraph. In
                    // CommonMark that holds for a lazily continued one
                    // too; GitHub's renderer (CommonMark 0.29) looks only
                    // at the last matched container, so there a tag line
                    // after a quote's, item's or footnote's paragraph
                    // closes the container and opens an HTML block.
                    ct != NodeKind::Paragraph &&
                        (gfm_ || !(!all_closed_ &&
                                   nodes_[tip_].kind == NodeKind::Paragraph)),
                    // GitHub's renderer follows CommonMark 0.29 here.
                    !gfm_))) {
      *container = add_child(*container, NodeKind::HtmlBlock, first_nonspace_);
      nodes_[*container].html_type = static_cast<uint8_t>(level);
      // The tag is part of the block's text: the offset stays.
    } else if (!indented && ct == NodeKind::Paragraph &&
               (level = block_scan::scan_setext_underline(s, first_nonspace_,
                                                          line_end_)) &&
               (make_setext_heading(*container, level, c) || gfm_)) {
      // GitHub's renderer (CommonMark 0.29) tries no other block on an
      // underline below a paragraph of definitions only: "---" there is
      // the paragraph's text, not a thematic break.
      if (nodes_[*container].kind == NodeKind::Paragraph) break;
      advance_offset(line_end_ - offset_, false);
    } else if (!indented && !(ct == NodeKind::Paragraph && !all_matched) &&
               thematic_break_kill_pos_ <= first_nonspace_ &&
               (c == '*' || c == '-' || c == '_') &&
               block_scan::scan_thematic_break(s, first_nonspace_, line_end_,
                                               &thematic_break_kill_pos_)) {
      const uint32_t at = first_nonspace_;
      *container = add_child(*container, NodeKind::ThematicBreak, at);
      nodes_[*container].length = line_end_ - at;
      advance_offset(line_end_ - offset_, false);
    } else if (gfm_ && !indented && c == '[' &&
               (matched = gfm_scan::scan_footnote_definition(
                    s, first_nonspace_, line_end_, &label_end))) {
      *container = open_footnote_definition(
          *container, static_cast<uint32_t>(matched), label_end);
    } else if (indent_ < kCodeIndent &&
               (matched = block_scan::scan_list_marker(
                    s, first_nonspace_, line_end_, ct == NodeKind::Paragraph,
                    &marker))) {
      // Items of an open list may start with 4 or more columns of
      // indentation relative to the container; other lines may not.
      const uint32_t at = first_nonspace_;
      const uint32_t marker_indent = indent_;
      advance_offset(first_nonspace_ + static_cast<uint32_t>(matched) - offset_,
                     false);
      const uint32_t save_offset = offset_;
      const uint32_t save_column = column_;
      const bool save_partial = partially_consumed_tab_;
      while (column_ - save_column <= kMaxMarkerSpaces + 1 &&
             is_space_or_tab(peek(offset_))) {
        advance_offset(1, true);
      }
      const uint32_t spaces = column_ - save_column;
      uint32_t padding;
      if (spaces > kMaxMarkerSpaces || spaces < 1 || offset_ >= line_end_) {
        // Indented code or an empty first line: the content starts one
        // column after the marker.
        padding = static_cast<uint32_t>(matched) + 1;
        offset_ = save_offset;
        column_ = save_column;
        partially_consumed_tab_ = save_partial;
        if (spaces > 0) advance_offset(1, true);
      } else {
        padding = static_cast<uint32_t>(matched) + spaces;
      }
      if (ct != NodeKind::List || nodes_[*container].marker != marker.marker) {
        *container = add_child(*container, NodeKind::List, at);
        Node& list = nodes_[*container];
        list.marker = marker.marker;
        list.start = marker.start;
        list.length = static_cast<uint32_t>(matched);
      }
      *container = add_child(*container, NodeKind::ListItem, at);
      Node& item = nodes_[*container];
      item.marker = marker.marker;
      item.marker_offset = static_cast<uint8_t>(marker_indent);
      item.padding = static_cast<uint8_t>(padding);
      item.length = static_cast<uint32_t>(matched);
    } else if (indented && !maybe_lazy && !blank_) {
      advance_offset(kCodeIndent, true);
      *container = add_child(*container, NodeKind::CodeBlock, offset_);
    } else if (!gfm_) {
      break;
    } else if (indented) {
      // cmark-gfm looks for a task box on every line whose last matched
      // container is an item, however far the line is indented: a lazy
      // line of a paragraph in a block quote inside the item ("* >z"
      // above "      * [ ] ") makes the item a task.
      if (ct == NodeKind::ListItem) try_task_box(*container);
      break;
    } else if (ct == NodeKind::Paragraph) {
      // What no other block took may be the delimiter row of a table whose
      // header is the paragraph's last line.
      const uint32_t table = try_table_start(*container);
      if (table != kNoNode) *container = table;
      break;
    } else if (ct == NodeKind::Table) {
      if (!blank_) add_table_row(*container);
      break;
    } else {
      // A task box right after the marker of an item begun on this line,
      // or on a later line of an item that has no open paragraph of its
      // own (see try_task_box).
      if (ct == NodeKind::ListItem) try_task_box(*container);
      break;
    }
    if (accepts_lines(nodes_[*container].kind)) break;
    ct = nodes_[*container].kind;
    maybe_lazy = false;
  }
}

bool BlockParser::make_setext_heading(uint32_t paragraph, int level,
                                      char underline) {
  // Definitions at the start of the paragraph are not heading text. When
  // nothing else is left, the line is not an underline and may still be a
  // thematic break ("---") or paragraph text ("==="), as in commonmark.js.
  // There they are defined at once, ahead of those of paragraphs closed
  // before; cmark-gfm defines them in turn with those, so that of two with
  // one label the first in the document still wins ("[a]:t", an empty
  // line, "[a]:s" and "-").
  close_unmatched();
  resolve_definitions(paragraph, gfm_);
  Node& n = nodes_[paragraph];
  if (n.line_begin == n.line_end) return false;
  n.kind = NodeKind::Heading;
  n.setext = true;
  n.level = static_cast<uint8_t>(level);
  n.fence_char = underline;
  return true;
}

void BlockParser::add_text_to_container(uint32_t container) {
  find_first_nonspace();
  // A lazy continuation line: not all prefixes matched, nothing new was
  // opened, the line is not blank and the innermost block is a paragraph.
  if (!all_closed_ && !blank_ && nodes_[tip_].kind == NodeKind::Paragraph) {
    // cmark-gfm keeps the white space before a lazy line's text, which a
    // code span going on from the line above keeps too, with the columns
    // left of a tab the prefix partly used as spaces; commonmark.js does
    // not.
    if (!gfm_) {
      add_line(first_nonspace_, 0);
    } else if (partially_consumed_tab_) {
      add_line(offset_ + 1,
               static_cast<uint8_t>(kTabStop - (column_ % kTabStop)));
    } else {
      add_line(offset_, 0);
    }
    return;
  }
  close_unmatched();

  Node& n = nodes_[container];
  switch (n.kind) {
    case NodeKind::CodeBlock:
      // The opening fence line carries the info string, not content.
      if (!(n.fenced && n.start_line == line_number_)) {
        tip_ = container;
        add_code_line();
      }
      break;
    case NodeKind::HtmlBlock: {
      tip_ = container;
      add_code_line();
      const int type = n.html_type;
      if (type <= 5 &&
          block_scan::scan_html_block_end(type, src_.data(), first_nonspace_,
                                          line_end_, !gfm_)) {
        container = finalize(container, line_number_);
      }
      break;
    }
    case NodeKind::Paragraph:
    case NodeKind::Heading:
      if (blank_) break;
      tip_ = container;
      if (n.kind == NodeKind::Heading) {
        if (!n.setext) {
          const uint32_t e = static_cast<uint32_t>(block_scan::trim_atx_closing(
              src_.data(), first_nonspace_, line_end_));
          // A heading made only of its closing sequence is empty.
          if (e > first_nonspace_) {
            push_line(LineSpan{first_nonspace_, e - first_nonspace_}, 0);
            nodes_[container].line_end = static_cast<uint32_t>(lines_.size());
          }
        }
      } else {
        add_line(first_nonspace_, 0);
      }
      break;
    case NodeKind::Table:
    case NodeKind::TableRow:
      // Rows were added as the line was read (open_new_blocks).
      break;
    case NodeKind::Document:
    case NodeKind::BlockQuote:
    case NodeKind::List:
    case NodeKind::ListItem:
    case NodeKind::ThematicBreak:
    case NodeKind::FootnoteDefinition:
      if (!blank_) {
        container = add_child(container, NodeKind::Paragraph, first_nonspace_);
        tip_ = container;
        add_line(first_nonspace_, 0);
      }
      break;
  }
  tip_ = container;
}

Document parse_document(std::string_view source, Flavor flavor) {
  BlockParser parser(source, true, flavor);
  return parser.run();
}

Document parse_document_body(std::string_view source, Flavor flavor) {
  BlockParser parser(source, false, flavor);
  return parser.run();
}

Document parse_document_streaming(std::string_view source, Flavor flavor,
                                  Streaming streaming) {
  BlockParser parser(source, false, flavor, nullptr, streaming);
  return parser.run();
}

void parse_document_streaming(std::string_view source, ParseScratch& scratch,
                              Flavor flavor, EventSink* sink,
                              Streaming streaming) {
  BlockParser parser(source, false, flavor, &scratch, streaming);
  parser.run_in_pieces(sink);
}

ParseScratch::ParseScratch() : buffers_(std::make_unique<Buffers>()) {}

ParseScratch::~ParseScratch() = default;

size_t ParseScratch::held_bytes() const {
  const Document& doc = buffers_->doc;
  return doc.events.capacity() * sizeof(Event) +
         doc.links.capacity() * sizeof(LinkDetail);
}

size_t ParseScratch::used_bytes() const {
  const Document& doc = buffers_->doc;
  return doc.events.size() * sizeof(Event) +
         doc.links.size() * sizeof(LinkDetail);
}

void ParseScratch::release() { buffers_ = std::make_unique<Buffers>(); }

const Document& parse_document_body(std::string_view source,
                                    ParseScratch& scratch, Flavor flavor) {
  BlockParser parser(source, false, flavor, &scratch);
  return parser.run_in_scratch();
}

void parse_document_body(std::string_view source, ParseScratch& scratch,
                         Flavor flavor, EventSink* sink) {
  BlockParser parser(source, false, flavor, &scratch);
  parser.run_in_pieces(sink);
}

}  // namespace tidymark
