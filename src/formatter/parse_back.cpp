// The inline writer's own check: the rewritten words are parsed again as
// inline content and must hold the block's spans in the same places, or
// the block is built again more literally (escaped brackets, then the
// source's delimiter characters).
#include "formatter/escape.h"
#include "formatter/inline.h"

namespace tidymark {

namespace {

// The re-parse's buffers are kept from block to block while a block fills
// less than this; a larger block's are freed once it is compared, so that
// they do not stand beside the block verification's own parse of the same
// block (the peak of a paragraph of a million lines).
constexpr size_t kKeptReparseEvents = size_t{64} << 10;

}  // namespace

void InlineWriter::build(std::string_view source, const Document& doc,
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
    return;
  }
  if (bracket_risk_ || inner_bracket_risk_) {
    all_brackets_ = true;
    build_tokens(doc, begin, end);
    if (!escape_stars_ || parses_back(doc, begin, end)) return;
  }
  source_markers_ = true;
  build_tokens(doc, begin, end);
}

void InlineWriter::build_literal(std::string_view source, const Document& doc,
                                 size_t begin, size_t end,
                                 bool escape_brackets) {
  source_ = source;
  source_markers_ = true;
  all_brackets_ = escape_brackets;
  all_openers_ = escape_brackets;
  angle_autolinks_ = !escape_brackets;
  build_tokens(doc, begin, end);
}

bool InlineWriter::parses_back(const Document& doc, size_t begin, size_t end) {
  // The words as one text, with a line ending where a break must stay: a
  // hard break, or a line ending inside raw HTML or an open "<" destination
  // (joined there, the text could parse differently). Other gaps are one
  // space.
  flat_.clear();
  flat_lines_.clear();
  size_t line_begin = 0;
  size_t line_words = 0;
  for (size_t i = 0; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.kind == TokenKind::HtmlBreak && line_begin == flat_.size()) {
      continue;  // write_paragraph writes no empty line
    }
    if (t.kind == TokenKind::HardBreak || t.kind == TokenKind::HtmlBreak) {
      // Breaks as write_paragraph spells them.
      if (t.kind == TokenKind::HardBreak) {
        const bool backslash = line_words == 0 ||
                               (tag_break_ != 0 && i == tag_break_) ||
                               keeps_backslash_break(i);
        flat_.append((t.flags & kSpaceBefore) ? " \\"
                     : backslash              ? "\\"
                                              : "  ");
      }
      line_words = 0;
      flat_lines_.push_back(
          LineSpan{static_cast<uint32_t>(line_begin),
                   static_cast<uint32_t>(flat_.size() - line_begin)});
      flat_.push_back('\n');
      line_begin = flat_.size();
      continue;
    }
    if (t.flags & (kGapSpace | kGapSoft)) flat_.push_back(' ');
    flat_.append(word(t));
    ++line_words;
  }
  flat_lines_.push_back(
      LineSpan{static_cast<uint32_t>(line_begin),
               static_cast<uint32_t>(flat_.size() - line_begin)});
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
  // Compare the spans and where text lies between them: a run of text
  // events counts as one, whatever it spells. Text of white space alone may
  // be dropped by the rewriting (before the first word, after the last).
  auto blank = [](const Event& e, std::string_view text) {
    // Breaks are written as white space in the re-parsed text, or as a
    // backslash before it.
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
  };
  // A run of text also counts its brackets and parentheses, and apart from
  // them its "*" and "_", which the rewriting never adds or removes (only
  // backslashes before them): text that a rewritten link end took into a
  // link shows there, and so does a literal "*" that an escape took out of
  // a delimiter run (the run's length decides how it pairs).
  auto signature = [&](const std::vector<Event>& events, size_t from, size_t to,
                       std::string_view text, std::vector<uint16_t>& out) {
    constexpr uint16_t kText = 0xFFFF;
    constexpr uint16_t kMaxCount = 0xFFFE;
    out.clear();
    bool in_text = false;
    for (size_t i = from; i < to; ++i) {
      const Event& e = events[i];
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
  };
  signature(doc.events, begin, end, source_, signature_);
  signature(reparsed_.events, 0, reparsed_.events.size(), flat_,
            reparsed_signature_);
  const bool same = signature_ == reparsed_signature_;
  if (reparsed_.events.size() > kKeptReparseEvents) {
    reparsed_ = Document();
    std::string().swap(flat_);
    std::vector<LineSpan>().swap(flat_lines_);
    std::vector<uint16_t>().swap(signature_);
    std::vector<uint16_t>().swap(reparsed_signature_);
  }
  return same;
}

}  // namespace tidymark
