// A paragraph's written lines verified in pieces.
//
// Parsed whole, the lines of a paragraph of a million short lines hold a
// second event list, and the inline parse's nodes, beside the source's
// events. Instead the lines are cut at some line endings, each piece is
// parsed by itself, and the pieces' events, signed in order, must give the
// signature the lines' whole parse would give. They do when no cut can be
// read across, which is checked piece by piece:
//
// 1. A piece that is not the last is parsed followed by a line ending and
//    one letter, a line that stands for the next piece. Its events up to
//    that letter are those of the piece in the whole lines: a line ending
//    reads as a soft or hard break by the bytes before it (spaces, a
//    backslash), whatever line goes on the paragraph after it.
// 2. The piece must parse to one paragraph (the letter's line continuing
//    it) that defines nothing. Block structure is read forward, so the
//    whole lines reach the next piece's first line with that paragraph
//    open. That line (read by itself as the first line of the next piece's
//    paragraph, so it opens no block of its own) continues the paragraph:
//    every block start that may interrupt a paragraph also opens a block on
//    a first line, but for the two read with the line before, a setext
//    underline and a table's delimiter row, which never begin with the
//    bytes a piece may begin with (see may_begin_piece). A first line loses
//    its leading white space as a continuation line does; a piece begins
//    with none.
// 3. Nothing before the cut may be taken up by what follows it. The inline
//    constructs that run past a line ending are code spans ("`"), raw HTML
//    ("<"), links and images ("[", whose destination and title may go on
//    over a line ending), and emphasis and strikethrough, whose closers
//    look back for openers. The lines hold no "`", "<" or "[" at all, and
//    every "*", "_" (and in GFM "~") of a piece is one of its spans'
//    delimiters: no opener is left for a later closer. Everything else
//    (escapes, entity references, autolink literals, breaks) ends within
//    its line, and what precedes a piece's first byte reads as the start
//    of the text does (white space: a line ending).
// 4. Signing: the signature reads each event's own bytes only, and looks
//    ahead only to know whether a text ends its block; in the whole lines
//    the next piece's first event follows (text beginning with printable
//    ASCII, which trim() keeps, or a span), so before a cut no text ends
//    the block (MeaningSignature::add_events_before_more).
//
// So the pieces' signature is the whole lines' signature, and the check is
// as strict as parsing them whole; where a piece cannot be shown so, the
// caller parses the lines whole. The two signatures are compared as they
// grow, and what both have settled is dropped.
#include "formatter/verify_pieces.h"

#include <algorithm>

namespace tidymark {

namespace {

// The line that stands for the rest of the paragraph after a piece.
constexpr std::string_view kNextLine = "\nX";
// The source's events are signed this many at a time, as far as the
// lines' signature has come.
constexpr size_t kEventsPerPart = 4096;

bool is_block_event(const Event& e) {
  return e.type == EventType::EnterBlock || e.type == EventType::LeaveBlock;
}

bool is_paragraph(const Event& e, EventType type) {
  return e.type == type && e.block() == BlockKind::Paragraph;
}

// Whether a piece may begin with the line at `at`: printable ASCII other
// than a space first (white space goes, and trim() takes Unicode white
// space), and none of the bytes that begin a setext underline or a
// delimiter row ("=", "-", "|", ":"). Lines that would open a block by
// themselves are not tried either: their piece would not parse as a
// paragraph.
bool may_begin_piece(std::string_view lines, size_t at) {
  const unsigned char c = static_cast<unsigned char>(lines[at]);
  if (c <= ' ' || c >= 0x7F || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '=':
    case '-':
    case '|':
    case ':':
    case '#':
    case '>':
    case '+':
    case '`':
    case '~':
    case '<':
    case '[':
      return false;
    case '*':
    case '_': {
      // A list marker or a thematic break.
      if (at + 1 >= lines.size()) return false;
      const char next = lines[at + 1];
      return next != ' ' && next != '\t' && next != static_cast<char>(c);
    }
    default:
      return true;
  }
}

// Returns the line feed that ends the piece beginning at `start`: the
// first at least `piece_bytes` on before a line a piece may begin with;
// npos when the piece runs to the end of the lines.
size_t piece_end(std::string_view lines, size_t start, size_t piece_bytes) {
  size_t at = start + std::max<size_t>(piece_bytes, 1);
  while (at < lines.size()) {
    const size_t feed = lines.find('\n', at);
    if (feed == std::string_view::npos || feed + 1 >= lines.size()) break;
    if (may_begin_piece(lines, feed + 1)) return feed;
    at = feed + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// Each span's events cover its delimiters, runs of those characters only,
// so equal counts leave none over.
bool delimiters_all_taken(std::string_view text, const Event* first,
                          const Event* last, bool gfm) {
  size_t delimiters = 0;
  for (const char c : text) {
    if (c == '*' || c == '_' || (gfm && c == '~')) ++delimiters;
  }
  size_t taken = 0;
  for (const Event* e = first; e != last; ++e) {
    if (e->type != EventType::EnterSpan && e->type != EventType::LeaveSpan) {
      continue;
    }
    switch (e->span()) {
      case SpanKind::Emphasis:
      case SpanKind::Strong:
      case SpanKind::Strikethrough:
        taken += e->length;
        break;
      case SpanKind::Link:
      case SpanKind::Image:
      case SpanKind::Code:
        break;
    }
  }
  return taken == delimiters;
}

bool PieceVerifier::settled_alike() {
  const size_t n = std::min(want_.settled(), got_.settled());
  if (want_.text_view().substr(0, n) != got_.text_view().substr(0, n)) {
    return false;
  }
  want_.drop_settled(n);
  got_.drop_settled(n);
  return true;
}

bool PieceVerifier::means(std::string_view lines, std::string_view source,
                          const Document& doc, size_t begin, size_t end,
                          Flavor flavor, size_t piece_bytes) {
  if (lines.find_first_of("`<[") != std::string_view::npos) return false;
  const bool gfm = flavor == Flavor::Gfm;
  want_.reset();
  got_.reset();
  want_.begin_inline();
  size_t signed_to = begin;  // the source's events signed so far
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t feed = piece_end(lines, start, piece_bytes);
    const bool last = feed == std::string_view::npos;
    std::string_view text;
    if (last) {
      text = lines.substr(start);
    } else {
      piece_.assign(lines.data() + start, feed - start);
      piece_.append(kNextLine);
      text = piece_;
    }
    const Document& piece = parse_document_body(text, scratch_, flavor);
    const std::vector<Event>& events = piece.events;
    if (piece.has_definitions || events.size() < 2 ||
        !is_paragraph(events.front(), EventType::EnterBlock) ||
        !is_paragraph(events.back(), EventType::LeaveBlock)) {
      return false;
    }
    size_t stop = events.size() - 1;  // the piece's events end here
    if (!last) {
      // The letter is a text of its own after the line's break.
      const Event& next = events[stop - 1];
      if (stop < 3 || next.type != EventType::Text ||
          next.text() != TextKind::Normal || next.length != 1 ||
          next.offset != feed - start + 1) {
        return false;
      }
      --stop;
      if (!delimiters_all_taken(text.substr(0, feed - start),
                                &piece.events[1], piece.events.data() + stop,
                                gfm)) {
        return false;
      }
    }
    for (size_t i = 1; i < stop; ++i) {
      if (is_block_event(events[i])) return false;
    }
    const size_t from = first ? 0 : 1;
    if (last) {
      got_.add_events(text, piece, from, events.size());
    } else {
      got_.add_events_before_more(text, piece, from, stop);
    }
    while (signed_to < end && want_.length() <= got_.length()) {
      const size_t to = std::min(end, signed_to + kEventsPerPart);
      want_.add_inline_part(source, doc, signed_to, to, end);
      signed_to = to;
    }
    if (!settled_alike()) return false;
    if (last) break;
    start = feed + 1;
  }
  want_.add_inline_part(source, doc, signed_to, end, end);
  want_.end_inline();
  got_.end_document();
  return want_.text_view() == got_.text_view();
}

}  // namespace tidymark
