// The inline writer's own check: the rewritten words are parsed again as
// inline content and must hold the block's spans in the same places, or
// the block is built again more literally (escaped brackets, then the
// source's delimiter characters).
#include <algorithm>

#include "formatter/escape.h"
#include "formatter/formatter.h"
#include "formatter/inline.h"
#include "formatter/verify_pieces.h"

namespace tidymark {

namespace {

// The re-parse's buffers are kept from block to block while a block fills
// less than this; a larger block's are freed once it is compared, so that
// they do not stand beside the block verification's own parse of the same
// block (the peak of a paragraph of a million lines).
constexpr size_t kKeptReparseEvents = size_t{64} << 10;

// The source's events are read this many at a time, as far as the
// pieces' comparison has come.
constexpr size_t kEventsPerPart = 4096;

// Text that the comparison reads as white space: breaks, written as white
// space in the re-parsed text or as a backslash before it, and text of
// white space and backslashes alone (the rewriting may drop white space
// before the first word and after the last).
bool blank(const Event& e, std::string_view text) {
  if (e.text() == TextKind::SoftBreak || e.text() == TextKind::HardBreak) {
    return true;
  }
  if (e.text() != TextKind::Normal && e.text() != TextKind::Code) {
    return false;
  }
  for (char c : text.substr(e.offset, e.length)) {
    if (!is_word_space(c) && c != '\\') return false;
  }
  return true;
}

// What the comparison reads of inline events: the spans, and where text
// lies between them: a run of text events counts as one, whatever it
// spells. A run also counts its brackets and parentheses, and apart from
// them its "*" and "_", which the rewriting never adds or removes (only
// backslashes before them): text that a rewritten link end took into a
// link shows there, and so does a literal "*" that an escape took out of
// a delimiter run (the run's length decides how it pairs). Inside an
// image only text shows: an autolink literal there is the text it is made
// of, and it counts as that text (whether a literal is read after a link
// inside an image depends on how the link is written: "![<tp:>http://a"
// holds none, "![[tp:](tp:)http://a" one).
struct SpanSignature {
  static constexpr uint16_t kText = 0xFFFF;
  static constexpr uint16_t kMaxCount = 0xFFFE;

  void add(const Document& doc, size_t from, size_t to,
           std::string_view text) {
    for (size_t i = from; i < to; ++i) {
      const Event& e = doc.events[i];
      if (e.type == EventType::EnterSpan && e.span() == SpanKind::Image) {
        ++images;
      } else if (e.type == EventType::LeaveSpan &&
                 e.span() == SpanKind::Image && images > 0) {
        --images;
      } else if (e.type == EventType::EnterSpan &&
                 e.span() == SpanKind::Link && images > 0 &&
                 is_autolink_literal(doc.links[e.data].kind)) {
        in_literal = true;
        continue;
      } else if (e.type == EventType::LeaveSpan &&
                 e.span() == SpanKind::Link && in_literal) {
        in_literal = false;
        continue;
      }
      if (e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) {
        out.push_back(
            static_cast<uint16_t>(static_cast<unsigned>(e.type) << 8 | e.kind));
        in_text = false;
      } else if (e.type == EventType::Text && !blank(e, text)) {
        if (!in_text) {
          out.push_back(kText);
          out.push_back(0);
          out.push_back(0);
          in_text = true;
        }
        uint16_t& brackets = out[out.size() - 2];
        uint16_t& delimiters = out.back();
        for (char c : text.substr(e.offset, e.length)) {
          if ((c == '[' || c == ']' || c == '(' || c == ')') &&
              brackets < kMaxCount) {
            ++brackets;
          } else if ((c == '*' || c == '_') && delimiters < kMaxCount) {
            ++delimiters;
          }
        }
      }
    }
  }
  // How much of the front later events cannot change: all but a run of
  // text still open.
  size_t settled() const { return in_text ? out.size() - 3 : out.size(); }
  // Compares what both have settled and drops it.
  static bool settled_alike(SpanSignature& a, SpanSignature& b) {
    const size_t n = std::min(a.settled(), b.settled());
    if (!std::equal(a.out.begin(), a.out.begin() + n, b.out.begin())) {
      return false;
    }
    a.out.erase(a.out.begin(), a.out.begin() + n);
    b.out.erase(b.out.begin(), b.out.begin() + n);
    return true;
  }

  std::vector<uint16_t> out;
  bool in_text = false;
  size_t images = 0;        // images open
  bool in_literal = false;  // inside an autolink literal inside one
};

}  // namespace

void InlineWriter::build(std::string_view source, const Document& doc,
                         size_t begin, size_t end) {
  if (build_canonical(source, doc, begin, end) || !in_cell_ || !gfm_ ||
      parses_back(doc, begin, end)) {
    return;
  }
  // A table cell has no ladder after it: where its words still do not
  // parse back, they are tried as the ladder's last GFM rung writes them,
  // the autolinks in their angle form and the brackets as they were (an
  // escaped "[" opens nothing, so "![<tp:>http://x" as "!\[[tp:](tp:)"
  // made "http://x" a link), and kept so when that parses back.
  build_literal(source, doc, begin, end, false);
  if (parses_back(doc, begin, end)) return;
  build_canonical(source, doc, begin, end);
}

bool InlineWriter::build_canonical(std::string_view source, const Document& doc,
                                   size_t begin, size_t end) {
  source_ = source;
  source_markers_ = false;
  angle_autolinks_ = false;
  all_brackets_ = false;
  all_openers_ = false;
  build_tokens(doc, begin, end);
  // Rewriting "_" as "*" can change how the delimiters of a block pair up in
  // ways no local rule foresees, and so can a link end written anew beside
  // literal brackets ("[](" before "[foo]" gains a ")"). When the rewritten
  // text does not parse back to the same spans, the block escapes its
  // literal brackets, and if that is not enough, also keeps the source's
  // delimiter characters. (Escaping first: formatted again, the escaped
  // text parses back with "*" delimiters, so one step at a time is what a
  // second run chooses too.)
  if (!(escape_stars_ || bracket_risk_ || inner_bracket_risk_) ||
      parses_back(doc, begin, end)) {
    return true;
  }
  if (bracket_risk_ || inner_bracket_risk_) {
    all_brackets_ = true;
    build_tokens(doc, begin, end);
    if (!escape_stars_) return false;
    if (parses_back(doc, begin, end)) return true;
  }
  source_markers_ = true;
  build_tokens(doc, begin, end);
  return false;
}

void InlineWriter::build_literal(std::string_view source, const Document& doc,
                                 size_t begin, size_t end,
                                 bool escape_brackets, bool source_markers) {
  source_ = source;
  source_markers_ = source_markers;
  all_brackets_ = escape_brackets;
  all_openers_ = escape_brackets;
  angle_autolinks_ = !escape_brackets;
  build_tokens(doc, begin, end);
}

size_t InlineWriter::flatten(size_t from, size_t cut_after,
                             FlatState* state) const {
  // The words as one text, with a line ending where a break must stay: a
  // hard break, or a line ending inside raw HTML or an open "<" destination
  // (joined there, the text could parse differently). Other gaps are one
  // space; at a cut the gap is left out (see parses_back_in_pieces).
  std::string& text = *state->text;
  std::vector<LineSpan>& lines = *state->lines;
  for (size_t i = from; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.kind == TokenKind::HtmlBreak && state->line_begin == text.size()) {
      continue;  // write_paragraph writes no empty line
    }
    if (t.kind == TokenKind::HardBreak || t.kind == TokenKind::HtmlBreak) {
      // Breaks as write_paragraph spells them.
      if (t.kind == TokenKind::HardBreak) {
        const bool backslash = state->line_words == 0 ||
                               (tag_break_ != 0 && i == tag_break_) ||
                               keeps_backslash_break(i);
        text.append((t.flags & kSpaceBefore) ? " \\"
                    : backslash              ? "\\"
                                             : "  ");
      }
      state->line_words = 0;
      lines.push_back(
          LineSpan{static_cast<uint32_t>(state->line_begin),
                   static_cast<uint32_t>(text.size() - state->line_begin)});
      text.push_back('\n');
      state->line_begin = text.size();
      continue;
    }
    const bool gap = (t.flags & (kGapSpace | kGapSoft)) != 0;
    if (gap && text.size() >= cut_after && i > from &&
        tokens_[i - 1].kind == TokenKind::Word) {
      return i;
    }
    if (gap && (i > from || from == 0)) text.push_back(' ');
    text.append(word(t));
    ++state->line_words;
  }
  return tokens_.size();
}

bool InlineWriter::parses_back(const Document& doc, size_t begin, size_t end) {
  // A block of many words is parsed back in pieces first (see
  // parses_back_in_pieces), so that the parse of its whole text does not
  // stand beside the source's events.
  if (tokens_.size() >= piece_sizes().block_words &&
      parses_back_in_pieces(doc, begin, end)) {
    return true;
  }
  flat_.clear();
  flat_lines_.clear();
  FlatState state{&flat_, &flat_lines_};
  flatten(0, SIZE_MAX, &state);
  flat_lines_.push_back(
      LineSpan{static_cast<uint32_t>(state.line_begin),
               static_cast<uint32_t>(flat_.size() - state.line_begin)});
  reparsed_.events.clear();
  reparsed_.links.clear();
  // In GFM the words are read as GitHub reads them: an autolink literal or
  // a strikethrough is a span there, and an escape the rewriting adds can
  // make or break one ("\[" opens no bracket, so "www.[a@b](mailto:a@b)"
  // after it is one literal). No footnote is defined: a reference reads as
  // text either way.
  const GfmInlines gfm{&no_references_};
  parse_inlines(flat_, flat_lines_.data(), flat_lines_.size(), no_references_,
                reparsed_, gfm_ ? &gfm : nullptr);
  SpanSignature want;
  SpanSignature got;
  want.out.swap(signature_);
  got.out.swap(reparsed_signature_);
  want.out.clear();
  got.out.clear();
  want.add(doc, begin, end, source_);
  got.add(reparsed_, 0, reparsed_.events.size(), flat_);
  const bool same = want.out == got.out;
  want.out.swap(signature_);
  got.out.swap(reparsed_signature_);
  if (reparsed_.events.size() > kKeptReparseEvents) {
    reparsed_ = Document();
    std::string().swap(flat_);
    std::vector<LineSpan>().swap(flat_lines_);
    std::vector<uint16_t>().swap(signature_);
    std::vector<uint16_t>().swap(reparsed_signature_);
  }
  return same;
}

bool InlineWriter::parses_back_in_pieces(const Document& doc, size_t begin,
                                         size_t end) {
  // The words of a block of many are parsed back a piece at a time, cut
  // at gaps that nothing reads across (verify_pieces.cpp gives the
  // reasons for paragraph lines; here the pieces are inline content only,
  // cut at a space): a piece holds no "`", "<" or "[", so no code span,
  // raw HTML, autolink or link runs on past it, and each of its "*", "_"
  // (and in GFM "~") is a delimiter of one of its spans, so no opener is
  // left for a closer after it. The space at a cut reads as the start or
  // the end of the text does, and the comparison's runs of text are the
  // same however the text around a cut is split into events. The two
  // sequences are compared as they grow.
  SpanSignature want;
  SpanSignature got;
  std::string text;
  std::vector<LineSpan> lines;
  Document piece;
  const GfmInlines gfm{&no_references_};
  FlatState state{&text, &lines};
  size_t from = 0;
  size_t next_event = begin;
  while (from < tokens_.size()) {
    text.clear();
    lines.clear();
    state.line_begin = 0;
    const size_t to = flatten(from, piece_sizes().piece_bytes, &state);
    lines.push_back(
        LineSpan{static_cast<uint32_t>(state.line_begin),
                 static_cast<uint32_t>(text.size() - state.line_begin)});
    if (text.find_first_of("`<[") != std::string::npos) return false;
    piece.events.clear();
    piece.links.clear();
    parse_inlines(text, lines.data(), lines.size(), no_references_, piece,
                  gfm_ ? &gfm : nullptr);
    if (to < tokens_.size() &&
        !delimiters_all_taken(text, piece.events.data(),
                              piece.events.data() + piece.events.size(), gfm_)) {
      return false;
    }
    got.add(piece, 0, piece.events.size(), text);
    while (next_event < end && want.settled() <= got.settled()) {
      const size_t stop = std::min(end, next_event + kEventsPerPart);
      want.add(doc, next_event, stop, source_);
      next_event = stop;
    }
    if (!SpanSignature::settled_alike(want, got)) return false;
    from = to;
  }
  want.add(doc, next_event, end, source_);
  return want.out == got.out;
}

}  // namespace tidymark
