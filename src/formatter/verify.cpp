// Block verification and the fallback ladder. Every paragraph and heading
// is written in the canonical style first; its written lines (without the
// container prefixes) are then parsed back and their meaning signature
// compared with the block's own. When they differ, the block is written
// again, more literally each time:
//
//   0. the canonical style;
//   1. every literal bracket escaped, and every "<" of text that could
//      open raw HTML, every emphasis delimiter in the source's own
//      character and every strikethrough in its own tildes; in GFM, if
//      that does not parse back, the same with the brackets and "<" as
//      rung 0 wrote them and every autolink in its angle form;
//   2. (paragraphs) the block's own source lines, re-prefixed (a line
//      that would begin a block there indented).
//
// The first rung that parses back to the block's meaning is kept; the last
// is kept in any case (the document-level net in the pipeline stands behind
// it). Fixed point: which rung a block gets depends only on its events, its
// source spelling and the prefixes of its lines; the text a rung writes
// parses back to the same events and spelling (that is what passing means;
// rung 2 is the source itself), so formatting the output again fails the
// same rungs and picks the same one.
#include "formatter/escape.h"
#include "formatter/formatter.h"
#include "formatter/formatter_impl.h"
#include "meaning/meaning.h"
#include "meaning/reads_alike.h"
#include "parser/byte_block.h"
#include "parser/byte_set.h"
#include "parser/gfm_scanners.h"

namespace tidymark {

namespace {

// The bytes of a written block that could make its lines parse as anything
// but one paragraph of plain text: what begins inline markup (emphasis,
// code, links, raw HTML, escapes, entity references), what begins a block
// at a line start (headings, quotes, lists, fences, setext underlines,
// thematic breaks, HTML), white space other than spaces and line feeds
// (tabs indent, form feeds and vertical tabs are read apart by
// implementations), and every byte outside ASCII (Unicode punctuation and
// spaces decide how delimiters flank, and where text is trimmed). Digits
// are looked at separately: only one that begins a line can begin a list.
constexpr ByteSet kRisk(std::string_view("\\`*_[]<>!&#=+-~\t\f\v\r\0", 20), true);

// Returns whether `lines` (a block's written lines, joined by line feeds)
// may parse as anything but one paragraph of the same words: the prefilter
// that spares most blocks the parse. A block without any of the bytes
// above, without a digit at a line start and without two spaces before a
// line end (a hard break) is plain words whatever the layout: nothing in it
// opens markup or a block. Tested by checking that a build without the
// prefilter formats every case and corpus file the same.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns whether `text` holds a line feed or a carriage return. Two
// single-byte searches: find_first_of calls a search of its set for every
// byte of the text, which on every line of every paragraph in a container
// was the verifier's largest cost.
bool holds_line_ending(std::string_view text) {
  return text.find('\n') != std::string_view::npos ||
         text.find('\r') != std::string_view::npos;
}

// Returns the offset in p[0, kSize) of the first byte the scalar test below
// must look at: a control byte (the line feed among them), one from '~' up,
// or one of the ASCII marks of kRisk; kSize when there is none.
[[maybe_unused]] uint32_t first_risk_stop(const char* p) {
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  const Block v = byte_block::load(p);
  return byte_block::first_set_lane((Block)(
      (v < 0x20) | (v >= 0x7E) | (v == '!') | (v == '#') | (v == '&') |
      ((v | 0x01) == '+') | (v == '-') | ((Block)(v - '<') < 3) |
      ((Block)(v - '[') < 3) | (v == '_') | (v == '`')));
#else
  (void)p;
  return 0;
#endif
}

[[maybe_unused]] bool may_be_at_risk(std::string_view lines) {
  const char* s = lines.data();
  const size_t n = lines.size();
  if (n > 0 && is_digit(s[0])) return true;
  size_t i = 0;
  for (;;) {
#if defined(TIDYMARK_BYTE_BLOCKS)
    // Runs of plain bytes are passed a block at a time.
    while (i + byte_block::kSize <= n) {
      const uint32_t lane = first_risk_stop(s + i);
      i += lane;
      if (lane != byte_block::kSize) break;
    }
#endif
    if (i >= n) return false;
    const char c = s[i];
    if (kRisk[static_cast<unsigned char>(c)]) return true;
    if (c == '\n' &&
        ((i >= 1 && s[i - 1] == ' ') || (i + 1 < n && is_digit(s[i + 1])))) {
      return true;
    }
    ++i;
  }
}

}  // namespace

LadderStats& ladder_stats() {
  thread_local LadderStats stats;
  return stats;
}

PieceSizes& piece_sizes() {
  thread_local PieceSizes sizes;
  return sizes;
}

bool Formatter::reads_other_box() const {
  // GitHub takes a task box from the marker line as a whole (no quote
  // before the marker, one marker, "[ ]", "[x]" or "[X]" and white space
  // after it) and checks it where the line holds "[x]" anywhere: the
  // paragraph's first line decides what the item is.
  const std::string_view line = writer_.first_line();
  bool checked = false;
  const bool task = gfm_scan::scan_task_line(
      line.data(), 0, static_cast<uint32_t>(line.size()), &checked);
  if (!writer_.innermost_box()) return task;
  return !task || checked != containers_.back().checked_box;
}

bool Formatter::written_block_means(size_t begin, size_t end,
                                    unsigned heading_level, bool marker_line) {
  verified_alone_ = false;
  verify_lines_.clear();
  verify_view_ = writer_.content_lines(&verify_lines_);
  if (marker_line && reads_other_box()) return false;
#ifndef TIDYMARK_NO_PREFILTER
  // Where white space is kept as it is (see keeps_white_space), the line
  // endings the layout chose are content: no block is spared the parse.
  if (!keep_white_space_ && spared_by_prefilter(begin, end, heading_level)) {
    return true;
  }
#endif
  ++ladder_stats().verified;
  std::string_view lines = verify_view_;
  // After a task box GitHub begins no block on the rest of the marker line
  // ("[x] [^a]:b" holds a reference, where "[^a]:b" alone is a footnote
  // definition): the lines are read as the paragraph of a task item.
  const bool after_box = settings_.flavor == Flavor::Gfm && marker_line &&
                         heading_level == 0 && writer_.innermost_box();
  if (after_box) {
    verify_box_.assign("- [ ] ");
    for (const char c : lines) {
      verify_box_.push_back(c);
      if (c == '\n') verify_box_.append("  ");
    }
    lines = verify_box_;
  }
  const bool stubbed =
      settings_.flavor == Flavor::Gfm && footnote_stub(begin, end);
  // (Pieces are signed without assume_pre_closed_later: a source that
  // holds "<pre><code" is verified whole.)
  if (!stubbed && !after_box && heading_level == 0 && !pre_in_source_ &&
      lines.size() >= piece_sizes().paragraph_bytes) {
    if (pieces_ == nullptr) pieces_ = std::make_unique<PieceVerifier>();
    if (pieces_->means(lines, source_, doc_, begin, end, settings_.flavor,
                       piece_sizes().piece_bytes)) {
      // One paragraph defining nothing, as the whole parse would show.
      verified_alone_ = true;
      return true;
    }
  }
  const Document* back = nullptr;
  if (!stubbed) {
    back = &parse_document_body(lines, verify_scratch_, settings_.flavor);
    // Where white space is kept as it is, its runs are content, which
    // reading alike lets differ.
    if (!keep_white_space_ &&
        parsed_alike(*back, lines, begin, end, heading_level)) {
      verified_alone_ = one_block(*back, heading_level);
      return true;
    }
  }
  // The two signatures keep their memory from block to block.
  verify_want_.reset();
  if (keep_white_space_) verify_want_.keep_white_space();
  // Raw HTML in the block itself may open "<pre><code" (a processing
  // instruction holding it, say): the white space after it is judged as
  // kept too, as keeps_white_space judges the blocks after it.
  if (pre_in_source_) verify_want_.assume_pre_closed_later();
  verify_want_.add_inline(source_, doc_, begin, end, heading_level);
  if (stubbed) {
    // A footnote reference reads as one only where its label is defined:
    // the lines are read with an empty definition of each label they
    // refer to after them, and the block's meaning is taken with the same
    // definitions after it.
    const Document& stub =
        parse_document_body(footnote_stub_, verify_scratch_, settings_.flavor);
    verify_want_.add_document(footnote_stub_, stub);
    if (lines.data() != verify_lines_.data()) verify_lines_.assign(lines);
    verify_lines_.append("\n\n");
    verify_lines_.append(footnote_stub_);
    lines = verify_lines_;
    verify_want_.end_document();
    back = &parse_document_body(lines, verify_scratch_, settings_.flavor);
  }
  verify_got_.reset();
  if (keep_white_space_) verify_got_.keep_white_space();
  if (pre_in_source_) verify_got_.assume_pre_closed_later();
  if (!after_box) {
    verify_got_.add_document(lines, *back);
  } else if (!add_task_paragraph(lines, *back)) {
    return false;
  }
  verify_got_.end_document();
  if (verify_got_.text_view() != verify_want_.text_view()) return false;
  verified_alone_ = !after_box && one_block(*back, heading_level);
  return true;
}

bool Formatter::add_task_paragraph(std::string_view lines,
                                   const Document& back) {
  // The lines must have made one task item of one paragraph (its events
  // left out in a tight list), after which only the footnote definitions
  // they were read with may follow.
  const std::vector<Event>& events = back.events;
  const auto is = [&](size_t i, EventType type, BlockKind kind) {
    return i < events.size() && events[i].type == type &&
           events[i].block() == kind;
  };
  if (!is(0, EventType::EnterBlock, BlockKind::List) ||
      !is(1, EventType::EnterBlock, BlockKind::ListItem) ||
      (events[1].flags & kTaskItem) == 0) {
    return false;
  }
  const bool loose = is(2, EventType::EnterBlock, BlockKind::Paragraph);
  const size_t from = loose ? 3 : 2;
  size_t to = from;
  while (to < events.size() && events[to].type != EventType::EnterBlock &&
         events[to].type != EventType::LeaveBlock) {
    ++to;
  }
  size_t after = to;
  if (loose && !is(after++, EventType::LeaveBlock, BlockKind::Paragraph)) {
    return false;
  }
  if (!is(after, EventType::LeaveBlock, BlockKind::ListItem) ||
      !is(after + 1, EventType::LeaveBlock, BlockKind::List)) {
    return false;
  }
  verify_got_.add_inline(lines, back, from, to);
  verify_got_.add_blocks(lines, back, after + 2, events.size());
  return true;
}

bool Formatter::parsed_alike(const Document& back, std::string_view lines,
                             size_t begin, size_t end,
                             unsigned heading_level) const {
  // The lines parsed to one paragraph or heading of that level whose
  // events read like the block's own, one for one, for the meaning
  // signature (meaning/reads_alike.h): then the signature of the lines is
  // the block's, which add_inline writes the same way, but for raw HTML
  // that opens "<pre><code>", whose white space add_inline settles before
  // the block's end tag and a document after it. With no raw "<code"
  // white space collapses throughout, so runs of it may differ in length.
  const std::vector<Event>& events = back.events;
  if (events.size() < 2) return false;
  const Event& first = events.front();
  const Event& last = events.back();
  const BlockKind kind =
      heading_level == 0 ? BlockKind::Paragraph : BlockKind::Heading;
  if (first.type != EventType::EnterBlock || first.block() != kind ||
      last.type != EventType::LeaveBlock || last.block() != kind ||
      (heading_level != 0 && (first.flags & 0xFF) != heading_level)) {
    return false;
  }
  const EventSide source_side{source_, &doc_};
  const EventSide lines_side{lines, &back};
  // A soft break one side folded into the event before it is compared as
  // the other side's own break event.
  EventWalk mine(doc_.events, begin, end);
  EventWalk theirs(events, 1, events.size() - 1);
  for (; !mine.done(); mine.next(), theirs.next()) {
    const Event& e = mine.event();
    if (e.type == EventType::Text && e.text() == TextKind::InlineHtml &&
        source_.substr(e.offset, e.length).find("<code") !=
            std::string_view::npos) {
      return false;
    }
    if (theirs.done() ||
        !reads_alike(e, source_side, theirs.event(), lines_side, true)) {
      return false;
    }
  }
  return theirs.done();
}

bool Formatter::spared_by_prefilter(size_t begin, size_t end,
                                    unsigned heading_level) {
  // An ATX heading's marks are the writer's own.
  std::string_view content = verify_view_;
  if (heading_level != 0 && content.size() > heading_level &&
      content[heading_level] == ' ' && content[0] == '#') {
    content.remove_prefix(heading_level + 1);
  }
  if (!may_be_at_risk(content)) {
    // Plain words: one paragraph (or the heading the marks make), which
    // defines nothing.
    verified_alone_ = true;
    return true;
  }
  if (heading_level == 0) return written_as_source(begin, end);
  return heading_written_as_source(begin, end);
}

bool Formatter::footnote_stub(size_t begin, size_t end) {
  footnote_stub_.clear();
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc_.events[i];
    if (e.type != EventType::Text || e.text() != TextKind::FootnoteReference) {
      continue;
    }
    footnote_stub_.append("[^");
    footnote_stub_.append(doc_.footnotes[e.data]);
    footnote_stub_.append("]:\n");
  }
  return !footnote_stub_.empty();
}

bool Formatter::one_block(const Document& back, unsigned heading_level) {
  // The lines parsed as exactly one paragraph or heading, and no
  // definition: so they read as that block wherever nothing before them is
  // open and an empty line follows them.
  const std::vector<Event>& events = back.events;
  if (back.has_definitions || events.size() < 2) return false;
  const BlockKind kind =
      heading_level == 0 ? BlockKind::Paragraph : BlockKind::Heading;
  const Event& first = events.front();
  const Event& last = events.back();
  if (first.type != EventType::EnterBlock || first.block() != kind ||
      last.type != EventType::LeaveBlock || last.block() != kind) {
    return false;
  }
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    if (events[i].type == EventType::EnterBlock ||
        events[i].type == EventType::LeaveBlock) {
      return false;
    }
  }
  return true;
}

bool Formatter::keeps_white_space(size_t begin) {
  // After raw HTML that opened a "<pre><code" (in an HTML block, say) the
  // judge keeps white space as it is up to the next "</code></pre>", a
  // code block's end among them: a block there means its spaces and line
  // endings too. The source's signature up to the block tells; only a
  // source that holds "<pre><code" pays for it. Whether the stretch is
  // closed later is not asked, so such a block is judged as if it were.
  if (!pre_in_source_) return false;
  // The event before `begin` is a block's start or end.
  context_.add_events(source_, doc_, context_at_, begin);
  context_at_ = begin;
  return context_.keeps_white_space();
}

void Formatter::write_inline_block(size_t begin, size_t end,
                                   unsigned heading_level) {
  ++ladder_stats().blocks;
  keep_white_space_ = keeps_white_space(begin);
  // A paragraph or setext heading begun on an item's marker line: in GFM
  // its first words may make the item a task, or not (see
  // reads_other_box); GitHub takes the box from the line whatever block
  // the item's text then makes ("- [x] a" above "  ---").
  const bool marker_line = settings_.flavor == Flavor::Gfm &&
                           writer_.marker_pending();
  // Inside a block quote the line begins with ">": no box is read there.
  inline_.set_box_is_text(marker_line && writer_.plain_marker_pending() &&
                          !writer_.in_quote());
  // GitHub looks for a task box on the later lines of an item too, where
  // nothing but the item's indentation stands before the text, and then
  // skips three bytes of the line ("1000000003) [X] y" shows "0000003)").
  inline_.set_unchecked_box_line(marker_line && writer_.innermost_box() &&
                                 !containers_.back().checked_box);
  inline_.set_item_line(settings_.flavor == Flavor::Gfm && !marker_line &&
                        containers_.back().is_item &&
                        !containers_.back().is_footnote &&
                        !writer_.in_quote());
  const LineWriter::Mark mark = writer_.mark();
  auto write = [&] {
    if (heading_level == 0) {
      inline_.write_paragraph(writer_, settings_.wrap_mode, settings_.width);
    } else {
      inline_.write_heading(writer_, heading_level);
    }
  };
  write();
  inline_.release_large_words();
  if (writer_.overflowed() ||
      written_block_means(begin, end, heading_level, marker_line)) {
    if (verified_alone_) verified_at_ = position_;
    return;
  }
  ++ladder_stats().rung1;
  // The brackets escaped first, in GFM with the delimiters still in the
  // canonical characters (an unmatched "[^*]" shows its label as written,
  // so the "\*" that a rewritten "_" asks for shows; "\[^\*\]" does
  // not, and is what the output, formatted again, is written as), then in
  // the source's characters; then, in GFM, as they were and the autolinks
  // in their angle form, since an open "[" is what keeps an autolink
  // literal from being read after it (an escaped one opens nothing:
  // "![<ot:>http://e" as "!\[<ot:>http://e" links "http://e"), and an
  // autolink written as a link can be what closed it.
  struct Rung {
    bool escape_brackets;
    bool source_markers;
  };
  constexpr Rung kRungs[] = {{true, false}, {true, true}, {false, true}};
  for (const Rung& rung : kRungs) {
    if (settings_.flavor != Flavor::Gfm &&
        !(rung.escape_brackets && rung.source_markers)) {
      continue;
    }
    writer_.rollback(mark);
    inline_.build_literal(source_, doc_, begin, end, rung.escape_brackets,
                          rung.source_markers);
    writer_.mark();
    write();
    inline_.release_large_words();
    if (writer_.overflowed() ||
        written_block_means(begin, end, heading_level, marker_line)) {
      if (verified_alone_) verified_at_ = position_;
      return;
    }
  }
  const bool fits = source_lines_fit(begin, end);
  if (fits && heading_level == 0) {
    ++ladder_stats().rung2;
    writer_.rollback(mark);
    write_source_lines(begin, end);
    return;
  }
  if (fits) {
    // A heading's own text is verified too: it is written under new marks
    // (see write_heading_source), which a first line could read otherwise.
    writer_.rollback(mark);
    writer_.mark();
    write_heading_source(begin, end, heading_level);
    if (written_block_means(begin, end, heading_level, marker_line)) {
      ++ladder_stats().rung2;
      if (verified_alone_) verified_at_ = position_;
      return;
    }
  }
  // No rung parsed back. Where white space is kept as it is, and only the
  // white space differs (the canonical rung means the block's meaning with
  // white space collapsed), the canonical rung is kept: formatted again,
  // its white space is the source's, so it parses back and is chosen
  // again; the literal rung, with the source's delimiters, would not be.
  if (keep_white_space_) {
    writer_.rollback(mark);
    inline_.build(source_, doc_, begin, end);
    writer_.mark();
    write();
    inline_.release_large_words();
    keep_white_space_ = false;
    const bool collapsed_means =
        writer_.overflowed() ||
        written_block_means(begin, end, heading_level, marker_line);
    keep_white_space_ = true;
    // Not verified alone: its white space differs, which the document's
    // net judges.
    if (collapsed_means) return;
  }
  ++ladder_stats().unresolved;
  writer_.rollback(mark);
  inline_.build_literal(source_, doc_, begin, end,
                        settings_.flavor != Flavor::Gfm);
  write();
  inline_.release_large_words();
}

bool Formatter::written_as_source(size_t begin, size_t end) const {
  // The lines written are the source's own lines of the paragraph (as
  // under "preserve" most are): they parse as they did there. Where the
  // source's context made them a paragraph that a block start would not
  // (definitions that are gone stood before them), the writer changed the
  // first line, so they are not the same.
  std::string_view written = verify_view_;
  if (begin >= end) return false;
  const bool top_level = containers_.size() == 1;
  const size_t first_start = doc_.events[begin].offset;
  size_t line_start = first_start;
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc_.events[i];
    // A soft break folded into the event ends the line where the event
    // ends, as one of its own (of no length) does.
    const bool soft = is_soft_break(e) || e.soft_break_after;
    if (e.type == EventType::Text && e.text() == TextKind::HardBreak) {
      return false;  // written in the canonical spelling
    }
    if (!soft && i + 1 < end) continue;
    const size_t stop = size_t{e.offset} + e.length;
    if (stop < line_start) return false;
    const std::string_view line =
        source_.substr(line_start, stop - line_start);
    if (written.substr(0, line.size()) != line) return false;
    // In a container a line may have gone on the paragraph lazily, with
    // no prefix, or only beside the lines it stood with; written with the
    // prefix it may begin a block ("<!D" above "-|-"). Such a line is
    // parsed: one that could begin a block, and a line ending inside a
    // piece, which the source's prefix would have kept from matching.
    if (!top_level &&
        ((line_start != first_start &&
          line_interrupts_paragraph(line, settings_.flavor == Flavor::Gfm)) ||
         holds_line_ending(line))) {
      return false;
    }
    written.remove_prefix(line.size());
    if (soft) {
      if (i + 1 >= end || written.empty() || written[0] != '\n') return false;
      written.remove_prefix(1);
      line_start = doc_.events[i + 1].offset;
    }
  }
  return written.empty();
}

bool Formatter::heading_written_as_source(size_t begin, size_t end) const {
  // An ATX heading is its one line, and the line read by itself is that
  // heading with the inline content the line holds, whatever stood before
  // it. Written as the source wrote it (outside every container, where the
  // source's line had no prefix either), it parses to the events it had
  // there, but for labels: with no reference link, image or footnote
  // reference among them, no label it looked up was found there, so none
  // is found with no definitions either.
  if (containers_.size() != 1 || begin == 0 ||
      verify_view_.find('\n') != std::string_view::npos) {
    return false;
  }
  const Event& enter = doc_.events[begin - 1];
  if (enter.type != EventType::EnterBlock ||
      enter.block() != BlockKind::Heading || (enter.flags & kSetextHeading)) {
    return false;
  }
  size_t start = enter.offset;
  while (start > 0 && source_[start - 1] != '\n' && source_[start - 1] != '\r') {
    --start;
  }
  const std::string_view line = source_.substr(start, verify_view_.size());
  const size_t after = start + line.size();
  if (line != verify_view_ ||
      (after < source_.size() && source_[after] != '\n' &&
       source_[after] != '\r')) {
    return false;
  }
  return !finds_label(doc_, begin, end);
}

bool Formatter::source_lines_fit(size_t begin, size_t end) const {
  // The source's lines stand for the block only where they hold all of it
  // between its line endings: no reference link (its definition is gone
  // from the output), and no line ending that belongs to no break (one
  // inside a link's destination or title carries the source's container
  // prefix with it).
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc_.events[i];
    if (e.type == EventType::EnterSpan &&
        (e.span() == SpanKind::Link || e.span() == SpanKind::Image) &&
        is_reference(doc_.links[e.data].kind)) {
      return false;
    }
  }
  if (begin >= end) return false;
  // Outside every container a line ending inside a link's end is written
  // as it is (as a line feed): no prefix of the source's lines comes with
  // it.
  const bool top_level = containers_.size() == 1;
  size_t line_start = doc_.events[begin].offset;
  const auto fits = [&](size_t stop) {
    if (stop < line_start) return false;
    const std::string_view piece =
        source_.substr(line_start, stop - line_start);
    return top_level || piece.find_first_of("\r\n") == std::string_view::npos;
  };
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc_.events[i];
    if (i > begin && goes_on_next_line(e)) {
      if (!fits(line_end_after(doc_.events[i - 1]))) return false;
      line_start = e.offset;
    }
    const bool is_break = is_line_break(e) || e.soft_break_after;
    if (!fits(is_line_break(e) ? e.offset : size_t{e.offset} + e.length)) {
      return false;
    }
    if (is_break) {
      if (i + 1 >= end) return false;
      line_start = doc_.events[i + 1].offset;
    }
  }
  return true;
}

bool Formatter::goes_on_next_line(const Event& e) {
  return e.type == EventType::Text && e.text() == TextKind::FootnoteText &&
         (e.flags & kFootnoteTextGoesOn) != 0;
}

size_t Formatter::line_end_after(const Event& e) const {
  // The white space that ends the line is kept: the bytes of an unmatched
  // footnote reference that GitHub shows are counted by columns.
  const size_t at = source_.find_first_of("\r\n", size_t{e.offset} + e.length);
  return at == std::string_view::npos ? source_.size() : at;
}

void Formatter::write_heading_source(size_t begin, size_t end,
                                     unsigned heading_level) {
  bool one_line = true;
  for (size_t i = begin; i < end; ++i) {
    one_line &= !is_line_break(doc_.events[i]) && !doc_.events[i].soft_break_after;
  }
  if (!one_line) {
    // Only a setext heading spans lines: its lines, then its underline.
    write_source_lines(begin, end);
    writer_.begin_line();
    writer_.write(heading_level == 1 ? "===" : "---");
    return;
  }
  // The heading's text as the source spelled it between its marks (an
  // ATX heading's or a one-line setext heading's), after the writer's
  // own ATX marks; a closing run of "#" it ends with would be taken for
  // the closing sequence, so it is escaped (the text stays the same).
  const size_t from = doc_.events[begin].offset;
  const Event& last = doc_.events[end - 1];
  std::string_view text =
      source_.substr(from, size_t{last.offset} + last.length - from);
  size_t run = text.size();
  while (run > 0 && text[run - 1] == '#') --run;
  const bool escape_run =
      run < text.size() && (run == 0 || text[run - 1] == ' ' ||
                            text[run - 1] == '\t');
  writer_.begin_line();
  writer_.write(std::string(heading_level, '#'));
  writer_.write(' ');
  writer_.write(text.substr(0, run));
  if (escape_run) writer_.write('\\');
  writer_.write(text.substr(run));
}

size_t Formatter::source_line_start(size_t offset) const {
  // White space before a paragraph's first text is not its content, but a
  // vertical tab or form feed there is not indentation either: it is what
  // kept the line from beginning a block ("\v<v>" is a paragraph, "<v>"
  // alone an HTML block). The line is written from the first of them (the
  // spaces and tabs before it were indentation, which the prefix stands
  // for).
  size_t from = offset;
  while (from > 0 && (source_[from - 1] == ' ' || source_[from - 1] == '\t' ||
                      source_[from - 1] == '\v' || source_[from - 1] == '\f')) {
    --from;
  }
  while (from < offset && source_[from] != '\v' && source_[from] != '\f') {
    ++from;
  }
  return from;
}

void Formatter::write_source_lines(size_t begin, size_t end) {
  const size_t first_line_start = source_line_start(doc_.events[begin].offset);
  size_t line_start = first_line_start;
  const auto put_line = [&](size_t stop) {
    writer_.begin_line();
    // A line after the first went on the paragraph in the source by its
    // indentation or as a lazy line; written at its container's content
    // it could begin a block there ("b" above "    > x"), so it is
    // indented past the reach of every block start, which the paragraph
    // drops.
    const std::string_view line = source_.substr(line_start, stop - line_start);
    if (line_start != first_line_start &&
        line_interrupts_paragraph(line, settings_.flavor == Flavor::Gfm)) {
      writer_.write_spaces(InlineWriter::kInertIndent);
    }
    // A line ending inside the line (in a link's end, at top level) is
    // written as a line feed, as every other one is.
    size_t from = 0;
    for (size_t cr = line.find('\r'); cr != std::string_view::npos;
         cr = line.find('\r', from)) {
      writer_.write(line.substr(from, cr - from));
      writer_.write('\n');
      from = cr + (cr + 1 < line.size() && line[cr + 1] == '\n' ? 2 : 1);
    }
    writer_.write(line.substr(from));
  };
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc_.events[i];
    // The text of an unmatched footnote reference goes on over a line
    // ending that no break event stands for.
    if (i > begin && goes_on_next_line(e)) {
      put_line(line_end_after(doc_.events[i - 1]));
      line_start = e.offset;
    }
    const bool is_break = is_line_break(e) || e.soft_break_after;
    if (!is_break && i + 1 < end) continue;
    // The line runs to its line ending: a hard break's spaces or backslash
    // stay with it.
    size_t stop = is_line_break(e) ? e.offset : size_t{e.offset} + e.length;
    if (is_line_break(e) && e.text() == TextKind::HardBreak) {
      stop = source_.find_first_of("\r\n", e.offset);
      if (stop == std::string_view::npos) stop = source_.size();
    }
    put_line(stop);
    if (is_break && i + 1 < end) line_start = doc_.events[i + 1].offset;
  }
}

}  // namespace tidymark
