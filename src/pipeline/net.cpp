// The document-level net, block by block.
//
// Why a top-level block written exactly as it stood (an "unchanged block")
// need not be parsed or signed again. Its events in the output are its
// events in the body when four things hold:
//
// 1. Same lines. Its output lines are byte for byte its source lines, the
//    first to the last that belong to it (an EnterBlock lies on a block's
//    first line, its LeaveBlock names the last, content lines included).
// 2. Same start. The parse reaches its first line, in the body and in the
//    output, with no paragraph open and nothing it could continue: the line
//    is the first, or the last block ended on the line before it (a heading,
//    a thematic break, a fence or HTML block closed by that line), or a
//    blank line stands before it. After a blank line the innermost open
//    block is no paragraph (a blank line ends one), so no line is lazy, and
//    a line that opens a block at the top level matched none of the
//    containers still open; such a line is read as it would be with only
//    the document open (what may interrupt a paragraph is asked of an open
//    paragraph only). In the output a block is separated by exactly one
//    empty line from the block before, which ends as point 3 says.
// 3. Same end. What follows it does not join it: the empty line after it
//    closes paragraphs, headings, quotes, tables and HTML blocks of kinds 6
//    and 7; a fence or an HTML block of kinds 1 to 5 that another block
//    follows in the body was closed by its own last line; a list, an
//    indented code block or a footnote definition is followed in the body
//    by that same empty line, left out of it, and in the output by a line
//    that does not begin with white space, a list marker or a digit, which
//    continues no item and no code. A changed stretch followed by an
//    unchanged block is parsed together with the empty line after it and
//    must end the same way (checked on its own parse; a fence there must
//    be closed by its last line).
// 4. Same definitions. Link reference definitions (and footnote labels)
//    are document-global. Where the body defines some, an unchanged block
//    holds no "]:" (so it defines nothing) and no reference link, image or
//    footnote reference (so every label it looked up was not found: a
//    label found always makes one); where the body defines none, it
//    defines nothing and found nothing either. So when no changed stretch
//    of the output defines anything (its parse tells), the output defines
//    nothing: every lookup fails there, as it failed in the body; and a
//    stretch parsed apart from the others misses no definition of theirs.
//
// A top-level paragraph or heading the formatter changed but verified
// alone (its written lines parse by themselves to its meaning, as that one
// block, defining nothing) is passed over in the same way: it too begins
// after one empty line and what stood before it ended as point 3 asks, an
// empty line closes it, and under the same definitions (none, point 4) it
// reads there as it did alone; its signature, from the start state, is
// then the body's block's.
//
// First the output's stretches are parsed (with the
// body's events still at hand) and their events compared with the body's
// for what the signature reads of them (meaning/reads_alike.h). The
// signature is one pass over the events, each adding what reads_alike
// compares, so from the same state alike events write the same text and
// leave the same state. A stretch whose events all read like the body's
// is the same with no signature taken; the unchanged blocks have the
// body's events (points 1 to 4, with the same end checks on each
// stretch's parse), so they too are entered in the same state on both
// sides, whatever it is. Only a stretch whose events do not all read
// alike is signed, on each side by itself, from the last top-level
// boundary before it where the signature is known to stand in its start
// state: after a block that ended with a block tag when no raw HTML before
// held "<code" (track_start_state), or after a stretch signed apart that
// ended in it. What lies between there and the stretch reads alike on both
// sides (unchanged blocks, stretches read alike, and a block verified
// alone, which is plain and was shown equal from there), so both sides
// sign it from the body's events; the output's stretch is signed from its
// first block event before the first event that differs (what came before
// from the body's alike events). Where an unchanged block follows, both
// sides must end in the start state. A block verified alone is passed
// over only where the start state is known before it.
//
// Where that cannot be shown, the stretches are signed as one text on each
// side, with the length after each stretch compared (equal lengths and
// equal texts mean every stretch is equal, and so the whole), provided the
// signature at every boundary is in its start state: checked at the
// stretches' ends, and an unchanged block entered in it leaves in it when
// it is no HTML block, holds no "<code" that opens a stretch of kept white
// space, and ends with a block tag or vanishes; no block is passed over
// after a changed HTML block, which ends with its raw text. Otherwise the
// whole texts are compared.
#include "pipeline/net.h"

#include <algorithm>
#include <cstring>

#include "meaning/meaning.h"
#include "meaning/reads_alike.h"

namespace tidymark {

namespace {

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Returns whether a line that begins with `first` may continue a list item,
// an indented code block or a footnote definition left open before it.
bool may_continue_items(bool has_first, char first) {
  if (!has_first || static_cast<unsigned char>(first) <= ' ') return true;
  return first == '-' || first == '+' || first == '*' ||
         (first >= '0' && first <= '9');
}

// Whether a block of this kind stays open after an empty line, for a line
// that continues an item or indented code (see point 3).
bool items_like(BlockKind kind, uint16_t flags) {
  switch (kind) {
    case BlockKind::List:
    case BlockKind::FootnoteDefinition:
      return true;
    case BlockKind::CodeBlock:
      return flags == 0;  // indented
    case BlockKind::Paragraph:
    case BlockKind::Heading:
    case BlockKind::BlockQuote:
    case BlockKind::ListItem:
    case BlockKind::HtmlBlock:
    case BlockKind::ThematicBreak:
    case BlockKind::Table:
    case BlockKind::TableRow:
    case BlockKind::TableCell:
      return false;
  }
  return false;
}

// Whether an empty line after a block of this kind closes it whatever it
// holds.
bool closed_by_empty_line(BlockKind kind, uint16_t flags) {
  switch (kind) {
    case BlockKind::Paragraph:
    case BlockKind::Heading:
    case BlockKind::BlockQuote:
    case BlockKind::ThematicBreak:
    case BlockKind::Table:
      return true;
    case BlockKind::HtmlBlock:
      return flags >= 6;
    case BlockKind::List:
    case BlockKind::ListItem:
    case BlockKind::CodeBlock:
    case BlockKind::TableRow:
    case BlockKind::TableCell:
    case BlockKind::FootnoteDefinition:
      return false;
  }
  return false;
}

// Whether a block of this kind that another block follows ended on its own
// last line.
bool closed_on_last_line(BlockKind kind, uint16_t flags) {
  switch (kind) {
    case BlockKind::Heading:
    case BlockKind::ThematicBreak:
      return true;
    case BlockKind::CodeBlock:
      return flags != 0;  // fenced: an open fence runs to the end
    case BlockKind::HtmlBlock:
      return flags <= 5;  // kinds 1-5 run to their end condition or the end
    case BlockKind::Paragraph:
    case BlockKind::BlockQuote:
    case BlockKind::List:
    case BlockKind::ListItem:
    case BlockKind::Table:
    case BlockKind::TableRow:
    case BlockKind::TableCell:
    case BlockKind::FootnoteDefinition:
      return false;
  }
  return false;
}

// Takes the events of a parse of changed stretches into a signature and
// notes the kind of the last top-level block. In compare mode it first
// compares them with the body's events of the stretch, and signs only from
// the first event that does not read like the body's in its place: what
// came before it is signed from the body's events, which read alike.
class StretchSink final : public EventSink {
 public:
  explicit StretchSink(MeaningSignature* signature) : signature_(signature) {}
  void take(std::string_view source, const Document& piece) override {
    defines_ = defines_ || piece.has_definitions;
    size_t sign_from = comparing_ ? piece.events.size() : 0;
    if (comparing_) {
      const EventSide side{source, &piece};
      for (size_t j = 0; j < piece.events.size(); ++j) {
        if (match_.take(piece.events[j], side)) continue;
        // Signed from the last block event both passed alike (the piece
        // before ended with a block's end), so that no text before the
        // cut looks past it; one further back lies in a piece gone.
        if (match_.cut_taken() < piece_start_) {
          comparing_ = false;
          unsigned_ = true;
          sign_from = piece.events.size();
        } else {
          stop_comparing();
          sign_from = match_.cut_taken() - piece_start_;
        }
        break;
      }
      piece_start_ += piece.events.size();
    }
    for (const Event& e : piece.events) {
      if (e.type == EventType::EnterBlock && depth_++ == 0) {
        has_last_ = true;
        last_kind_ = e.block();
        last_flags_ = e.flags;
        last_offset_ = e.offset;
        last_data_ = e.data;
      } else if (e.type == EventType::LeaveBlock) {
        --depth_;
      }
    }
    if (!unsigned_ && !comparing_) {
      signature_->add_events(source, piece, sign_from, piece.events.size());
    }
  }
  void reset() {
    depth_ = 0;
    has_last_ = false;
  }
  // Compares the events of the next parse with the body's events
  // [first, end) before signing them, into a signature begun afresh.
  // White space runs may differ in length unless `raw_code` (raw HTML
  // before the stretch held "<code").
  // Signed, the parse's signature begins with the body's events from
  // `seed` to `first`.
  void compare(std::string_view body, const Document& doc, size_t seed,
               size_t first, size_t end, bool raw_code) {
    body_ = &doc;
    body_side_ = EventSide{body, &doc};
    first_ = seed;
    match_.begin(body_side_, first, end, !raw_code);
    piece_start_ = 0;
    comparing_ = true;
    unsigned_ = false;
  }
  // Ends the parse begun in compare mode; returns whether every event read
  // like the body's in its place and the body's events ran out with them
  // (then nothing was signed). Otherwise the signature holds the parse's,
  // but where it could not be signed (signed() tells).
  bool alike() {
    if (!comparing_) return false;
    if (match_.complete()) return true;
    // The parse ended first, or in a paragraph passed over: what it had
    // after the last cut is gone.
    comparing_ = false;
    if (match_.cut_taken() < piece_start_) {
      unsigned_ = true;
    } else {
      stop_comparing();
    }
    return false;
  }
  // Whether the parse not found alike was signed whole.
  bool signed_whole() const { return !unsigned_; }
  // Whether a parse defined a link reference or a footnote label.
  bool defines() const { return defines_; }
  // Whether what the parse left open at its end (after the empty line that
  // ends every stretch an unchanged block follows) takes no line beginning
  // with `first` (points 2 and 3).
  bool ends_closed(std::string_view text, bool has_first, char first) const {
    if (!has_last_) return true;
    if (closed_by_empty_line(last_kind_, last_flags_)) return true;
    if (last_kind_ == BlockKind::CodeBlock && last_flags_ != 0) {
      return closes_fence(text);
    }
    return items_like(last_kind_, last_flags_) &&
           !may_continue_items(has_first, first);
  }

 private:
  // Whether the last line of `text` (which ends in an empty line) closes
  // the fence the last block opened on an earlier line: a line of at most
  // three spaces, then that fence's character at least as many times as it
  // opened with, then only spaces and tabs, closes a fence at the top level.
  bool closes_fence(std::string_view text) const {
    if (text.size() < 2 || text.substr(text.size() - 2) != "\n\n") {
      return false;
    }
    const size_t end = text.size() - 2;
    size_t start = end;
    while (start > 0 && text[start - 1] != '\n') --start;
    if (start <= last_offset_) return false;  // the opening line itself
    size_t i = start;
    while (i < end && i - start < 3 && text[i] == ' ') ++i;
    const size_t run_begin = i;
    const char fence = static_cast<char>(last_flags_);
    while (i < end && text[i] == fence) ++i;
    if (i - run_begin < last_data_) return false;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i == end;
  }

  // Signs the body's events up to the last cut, which read like the
  // parse's before the point where its signing begins.
  void stop_comparing() {
    comparing_ = false;
    // The signature begins afresh here, not at compare: most stretches
    // read alike and are never signed.
    signature_->reset();
    signature_->add_events(body_side_.source, *body_, first_,
                           match_.cut_mine());
  }

  MeaningSignature* signature_;
  const Document* body_ = nullptr;
  EventSide body_side_{};
  size_t first_ = 0;
  EventMatch match_;
  size_t piece_start_ = 0;  // events taken before the piece
  bool comparing_ = false;
  bool unsigned_ = false;
  bool defines_ = false;
  size_t depth_ = 0;
  bool has_last_ = false;
  BlockKind last_kind_ = BlockKind::Paragraph;
  uint16_t last_flags_ = 0;
  uint32_t last_offset_ = 0;  // of its EnterBlock, in the stretch
  uint32_t last_data_ = 0;
};

}  // namespace

BlockNet::BlockNet(std::string_view body, const Document& doc)
    : body_(body),
      doc_(doc),
      body_has_definitions_(doc.has_definitions),
      body_has_code_(contains(body, "<code")) {
  // Carriage returns: the output's line feeds make every line differ.
  if (body.find('\r') != std::string_view::npos) lost_ = true;
}

bool BlockNet::starts_clean(size_t line_start, uint32_t line) const {
  if (line_start == 0) return true;
  if (has_pending_ && line == pending_.last_line + 1 &&
      closed_on_last_line(pending_.kind, pending_.flags)) {
    return true;
  }
  // The line before: blank when it holds only spaces and tabs.
  size_t i = line_start - 1;  // its line feed
  while (i > 0 && body_[i - 1] != '\n') {
    --i;
    if (body_[i] != ' ' && body_[i] != '\t') return false;
  }
  return true;
}

bool BlockNet::source_lines(Block* b, std::string_view content) {
  const Event& enter = doc_.events[b->first_event];
  size_t start = enter.offset;
  while (start > 0 && body_[start - 1] != '\n') --start;
  // The line cursor only moves forward: blocks come in source order.
  if (start < cursor_offset_) return false;
  while (cursor_offset_ < start) {
    const void* p = std::memchr(body_.data() + cursor_offset_, '\n',
                                start - cursor_offset_);
    if (p == nullptr) return false;
    cursor_offset_ = static_cast<const char*>(p) - body_.data() + 1;
    ++cursor_line_;
  }
  const uint32_t first_line = cursor_line_;
  if (b->last_line < first_line || !starts_clean(start, first_line)) {
    return false;
  }
  while (cursor_line_ < b->last_line) {
    const void* p = std::memchr(body_.data() + cursor_offset_, '\n',
                                body_.size() - cursor_offset_);
    if (p == nullptr) return false;
    cursor_offset_ = static_cast<const char*>(p) - body_.data() + 1;
    ++cursor_line_;
  }
  const void* p = std::memchr(body_.data() + cursor_offset_, '\n',
                              body_.size() - cursor_offset_);
  const size_t end =
      p == nullptr ? body_.size() : static_cast<const char*>(p) - body_.data();
  const std::string_view lines = body_.substr(start, end - start);
  if (content != lines) return false;
  // Point 3 for items: the body has the output's empty line after them.
  b->empty_line_after = end + 1 < body_.size() && body_[end + 1] == '\n';
  // An unchanged block holds no definition and found none where the body
  // has some. Only where it leaves the signature in its start state may
  // the stretches around it be signed as one text.
  b->plain = b->kind != BlockKind::HtmlBlock &&
             (!body_has_code_ || !contains(lines, "<code"));
  return !body_has_definitions_ || !defines_or_finds(*b, lines);
}

bool BlockNet::defines_or_finds(const Block& b, std::string_view lines) const {
  // A definition holds "]:" (its label's end and the colon after it), and
  // a label found makes a reference link, image or footnote reference; a
  // label looked up in vain is looked up in vain where nothing is defined.
  return contains(lines, "]:") ||
         finds_label(doc_, b.first_event, b.end_event);
}

void BlockNet::track_start_state(const Block& b) {
  // After a block the signature is in its start state when no raw HTML
  // so far held "<code" (which keeps white space open past a block's end),
  // and the block ended with a block tag: every kind does but an HTML
  // block, which ends with its raw text, and a paragraph or block quote,
  // which vanishes when nothing shows in it, leaving the state as it was.
  // A paragraph whose text holds a printable ASCII byte other than a space
  // shows it (no trimming takes it), so it ends with its end tag.
  if (raw_code_) return;
  if (body_has_code_ && holds_raw_code(b)) {
    raw_code_ = true;
    start_state_ = false;
    return;
  }
  switch (b.kind) {
    case BlockKind::HtmlBlock:
      start_state_ = false;
      break;
    case BlockKind::Paragraph:
      if (shows_text(b)) start_state_ = true;
      break;
    case BlockKind::BlockQuote:
      break;
    case BlockKind::Heading:
    case BlockKind::List:
    case BlockKind::ListItem:
    case BlockKind::CodeBlock:
    case BlockKind::ThematicBreak:
    case BlockKind::Table:
    case BlockKind::TableRow:
    case BlockKind::TableCell:
    case BlockKind::FootnoteDefinition:
      start_state_ = true;
      break;
  }
}

bool BlockNet::shows_text(const Block& b) const {
  for (size_t i = b.first_event; i < b.end_event; ++i) {
    const Event& e = doc_.events[i];
    if (e.type != EventType::Text || e.text() != TextKind::Normal) continue;
    for (const char c : body_.substr(e.offset, e.length)) {
      if (c > ' ' && c < '\x7F') return true;
    }
  }
  return false;
}

bool BlockNet::holds_raw_code(const Block& b) const {
  for (size_t i = b.first_event; i < b.end_event; ++i) {
    const Event& e = doc_.events[i];
    if (e.type == EventType::Text &&
        (e.text() == TextKind::InlineHtml || e.text() == TextKind::HtmlLine) &&
        contains(body_.substr(e.offset, e.length), "<code")) {
      return true;
    }
  }
  return false;
}

bool BlockNet::signs_plainly(const Block& b, std::string_view content) const {
  // A paragraph or heading leaves the signature in its start state (it ends
  // with a block tag) unless raw HTML in it opens "<code>".
  if (contains(content, "<code")) return false;
  if (!body_has_code_) return true;
  for (size_t i = b.first_event; i < b.end_event; ++i) {
    const Event& e = doc_.events[i];
    if (e.type == EventType::Text && e.text() == TextKind::InlineHtml &&
        contains(body_.substr(e.offset, e.length), "<code")) {
      return false;
    }
  }
  return true;
}

void BlockNet::written(size_t first_event, size_t end_event, size_t out_begin,
                       std::string_view text, bool verified) {
  if (lost_) return;
  Block b{};
  const Event& enter = doc_.events[first_event];
  b.first_event = first_event;
  b.end_event = end_event;
  b.out_begin = out_begin;
  b.out_end = out_begin + text.size();
  b.kind = enter.block();
  b.flags = enter.flags;
  b.last_line = doc_.events[end_event - 1].data;
  // The block begins after one empty line, but for the first one written.
  std::string_view content = text;
  b.separated = out_begin == expected_out_;
  if (out_begin != 0) {
    b.separated = b.separated && content.substr(0, 2) == "\n\n";
    content.remove_prefix(content.size() < 2 ? content.size() : 2);
  }
  b.has_first = !content.empty();
  b.first = b.has_first ? content[0] : 0;
  b.as_source = b.separated && b.has_first && source_lines(&b, content);
  b.alone = !b.as_source && verified && b.separated && b.has_first &&
            (b.kind == BlockKind::Paragraph || b.kind == BlockKind::Heading) &&
            signs_plainly(b, content);
  b.start_state = start_state_;
  if (start_state_) seed_event_ = first_event;
  b.seed_from = seed_event_;
  b.raw_code = raw_code_;
  track_start_state(b);
  expected_out_ = b.out_end;
  if (has_pending_) decide(pending_, &b);
  pending_ = b;
  has_pending_ = true;
}

bool BlockNet::previous_ends_before(const Block& b) const {
  // A changed stretch before `b` is to end as point 3 asks, which its own
  // parse confirms; one that ends in an HTML block leaves the signature in
  // no state known, one that ends in a fence may leave it open.
  if (!has_previous_ || !previous_changed_) return true;
  if (previous_.kind == BlockKind::HtmlBlock) return false;
  return closed_by_empty_line(previous_.kind, previous_.flags) ||
         (items_like(previous_.kind, previous_.flags) &&
          !may_continue_items(b.has_first, b.first));
}

void BlockNet::decide(const Block& b, const Block* next) {
  // Point 3: the block after it (or the end of the output) comes after one
  // empty line, and a line that continues items does not follow items.
  bool ends = next == nullptr || next->separated;
  if (next != nullptr && items_like(b.kind, b.flags)) {
    ends = ends && b.empty_line_after &&
           !may_continue_items(next->has_first, next->first);
  }
  // A block verified alone is passed over where the signature is known to
  // stand in its start state before it, from which it was shown equal.
  if ((b.as_source || (b.alone && b.start_state)) && ends &&
      previous_ends_before(b)) {
    keep(b);
  } else {
    change(b);
  }
}

void BlockNet::keep(const Block& b) {
  if (stretch_open_) {
    Stretch& s = stretches_.back();
    s.out_end = b.out_begin;
    s.block_follows = true;
    s.next_first = b.first;
    stretch_open_ = false;
  }
  kept_end_ = b.out_end;
  // Signed as one text, the stretches need the signature's start state
  // after every unchanged block.
  if (b.as_source && !b.plain) one_text_ = false;
  previous_ = b;
  previous_changed_ = false;
  has_previous_ = true;
}

void BlockNet::change(const Block& b) {
  if (!stretch_open_) {
    stretches_.push_back(Stretch{b.first_event, b.end_event, kept_end_, 0,
                                 false, 0, 0, b.seed_from, b.raw_code});
    stretch_open_ = true;
  }
  stretches_.back().end_event = b.end_event;
  largest_changed_ = std::max(largest_changed_, b.out_end - b.out_begin);
  previous_ = b;
  previous_changed_ = true;
  has_previous_ = true;
}

bool BlockNet::plan(std::string_view out) {
  if (lost_ || !has_pending_) return false;
  // The last block: nothing comes after it but the final line feed.
  has_pending_ = false;
  if (out.size() == pending_.out_end + 1 && out[pending_.out_end] == '\n') {
    decide(pending_, nullptr);
  } else {
    change(pending_);
  }
  if (stretch_open_) {
    stretches_.back().out_end = out.size();
    stretch_open_ = false;
  }
  return true;
}

NetVerdict BlockNet::check_alike(std::string_view out, ParseScratch& scratch,
                                  Flavor flavor) {
  MeaningSignature got(MeaningSignature::Form::Hash);
  MeaningSignature want(MeaningSignature::Form::Hash);
  StretchSink sink(&got);
  // The event after the last stretch signed apart, where the signature
  // was found in its start state.
  size_t signed_end = 0;
  for (const Stretch& s : stretches_) {
    const size_t end = s.block_follows ? s.out_end + 2 : s.out_end;
    const std::string_view text = out.substr(s.out_begin, end - s.out_begin);
    // Signed apart, each side begins where the signature is known to be
    // in its start state; what lies between there and the stretch reads
    // alike on both sides, so it is signed from the body's events.
    const size_t seed = s.seed_from > signed_end ? s.seed_from : signed_end;
    sink.reset();
    sink.compare(body_, doc_, seed, s.first_event, s.end_event, s.raw_code);
    parse_document_body(text, scratch, flavor, &sink);
    if (sink.defines() ||
        (s.block_follows && !sink.ends_closed(text, true, s.next_first))) {
      return NetVerdict::Unknown;
    }
    if (sink.alike()) continue;
    if (!sink.signed_whole()) return NetVerdict::Unknown;
    // Where an unchanged block follows, both sides are to end in the start
    // state.
    want.reset();
    want.add_blocks(body_, doc_, seed, s.end_event);
    if (s.block_follows &&
        (!want.at_start_state() || !got.at_start_state())) {
      return NetVerdict::Unknown;
    }
    if (want.hash() != got.hash()) return NetVerdict::Different;
    signed_end = s.end_event;
  }
  return NetVerdict::Same;
}

bool BlockNet::sign_body() {
  if (!one_text_) return false;
  MeaningSignature signature(MeaningSignature::Form::Hash);
  for (Stretch& s : stretches_) {
    signature.add_blocks(body_, doc_, s.first_event, s.end_event);
    if (s.block_follows && !signature.at_start_state()) return false;
    s.length = signature.length();
  }
  body_hash_ = signature.hash();
  return true;
}

NetVerdict BlockNet::check_output(std::string_view out, ParseScratch& scratch,
                                  Flavor flavor) {
  MeaningSignature signature(MeaningSignature::Form::Hash);
  StretchSink sink(&signature);
  for (const Stretch& s : stretches_) {
    // A stretch an unchanged block follows is parsed with the empty line
    // between them, which the parse there reads too.
    const size_t end = s.block_follows ? s.out_end + 2 : s.out_end;
    const std::string_view text = out.substr(s.out_begin, end - s.out_begin);
    sink.reset();
    parse_document_body(text, scratch, flavor, &sink);
    if (s.block_follows) {
      if (!sink.ends_closed(text, true, s.next_first) ||
          !signature.at_start_state()) {
        return NetVerdict::Unknown;
      }
    }
    if (signature.length() != s.length || sink.defines()) {
      return NetVerdict::Unknown;
    }
  }
  return signature.hash() == body_hash_ ? NetVerdict::Same
                                        : NetVerdict::Different;
}

size_t BlockNet::changed_bytes() const {
  size_t n = 0;
  for (const Stretch& s : stretches_) n += s.out_end - s.out_begin;
  return n;
}

}  // namespace tidymark
