// The first line of a paragraph: text that would read as a link reference
// definition there, or open a block once the definitions before it in the
// source are gone, and how the layout keeps it from doing so.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formatter/escape.h"
#include "formatter/inline.h"

namespace tidymark {

bool InlineWriter::holds_label_end(const Document& doc, size_t begin,
                                   size_t end) const {
  // "]:" in text (possibly split between two text events) could close a
  // definition's label. Code spans and raw HTML count: a definition is read
  // from the lines before any inline syntax.
  // A "]" after an odd number of backslashes is escaped (in code too: the
  // definition is read before code spans are); one at the start of a text
  // event counts as not escaped.
  auto unescaped = [](std::string_view text, size_t at) {
    return !ends_in_open_backslash(text.substr(0, at));
  };
  bool previous_closes = false;  // the last text ended in an unescaped "]"
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc.events[i];
    if (e.type != EventType::Text ||
        (e.text() != TextKind::Normal && e.text() != TextKind::Code &&
         e.text() != TextKind::InlineHtml) ||
        e.length == 0) {
      previous_closes = false;
      continue;
    }
    const std::string_view text = source_.substr(e.offset, e.length);
    if (previous_closes && text[0] == ':') return true;
    for (size_t k = text.find("]:"); k != std::string_view::npos;
         k = text.find("]:", k + 1)) {
      if (unescaped(text, k)) return true;
    }
    // A soft break folded into the text stands between it and the next.
    previous_closes = !e.soft_break_after && text.back() == ']' &&
                      unescaped(text, text.size() - 1);
  }
  return false;
}

bool InlineWriter::link_text_ends_label(const Document& doc, size_t begin,
                                        size_t end) const {
  // https://spec.commonmark.org/0.31.2/#link-label: the label that the
  // link's "[" opens ends at the first bracket that is not escaped, and
  // only a "]" followed by ":" there makes a definition. The raw text is
  // read, code spans and raw HTML included; an image inside the link text
  // brings a "[" of its own. Brackets of text are written escaped when the
  // block escapes them all (see build).
  char last = 0;      // an unescaped "]" seen last, or 0
  int autolinks = 0;  // autolinks open inside the link text, written as such
  for (size_t i = begin + 1; i < end; ++i) {
    const Event& e = doc.events[i];
    if (e.type == EventType::EnterSpan && e.span() == SpanKind::Image) {
      return false;
    }
    // Links do not nest, but an autolink may stand in link text; its
    // "<" and ">" are bytes of the label like any other.
    if (e.type == EventType::EnterSpan && e.span() == SpanKind::Link) {
      ++autolinks;
    } else if (e.type == EventType::LeaveSpan && e.span() == SpanKind::Link) {
      if (autolinks == 0) break;
      --autolinks;
    }
    if (e.type != EventType::Text ||
        (e.text() != TextKind::Normal && e.text() != TextKind::Code &&
         e.text() != TextKind::InlineHtml)) {
      if (last == ']') return false;
      continue;
    }
    const std::string_view text = source_.substr(e.offset, e.length);
    const bool escaped =
        all_brackets_ && e.text() == TextKind::Normal && autolinks == 0;
    for (size_t k = 0; k < text.size(); ++k) {
      if (last == ']') return text[k] == ':';
      if (text[k] == '\\') {
        ++k;
      } else if (escaped && (text[k] == '[' || text[k] == ']')) {
        continue;
      } else if (text[k] == '[') {
        return false;
      } else if (text[k] == ']') {
        last = ']';
      }
    }
    // A line ending (a soft break folded into the text) follows the "]".
    if (e.soft_break_after && last == ']') return false;
  }
  return false;
}

void InlineWriter::find_definition_risk(const Document& doc, size_t begin,
                                        size_t end) {
  // Only a block that begins with a literal "[" can be cut into a link
  // reference definition (one that begins with a link sees to its link
  // ends, see add_link_end).
  definition_risk_ = !tokens_.empty() && (tokens_[0].flags & kEscapable) &&
                     bytes()[tokens_[0].begin] == '[' &&
                     holds_label_end(doc, begin, end);
}

bool InlineWriter::opens_fence() const {
  // A code span with a fence of three backticks or more begins a line that
  // opens no fence only while its closing backticks are on the same line
  // (https://spec.commonmark.org/0.31.2/#fenced-code-blocks: a backtick
  // fence's info string holds no backtick). The layout ends no first line
  // that begins so (see write_paragraph), so that line runs to the first
  // break that stays; a line ending the span keeps ends it early. The
  // reference implementation ends the line at U+2028 or U+2029 too, so one
  // before those backticks makes the line a fence to it; cmark-gfm does
  // not ("```\u2028`o`" is a paragraph to it).
  constexpr size_t kMinFence = 3;
  const std::string_view first = word(tokens_[0]);
  size_t run = 0;
  while (run < first.size() && first[run] == '`') ++run;
  if (run < kMinFence) return false;
  const size_t backtick = first.find('`', run);
  bool closes = backtick != std::string_view::npos;
  for (size_t i = 1;
       !closes && i < tokens_.size() && tokens_[i].kind == TokenKind::Word;
       ++i) {
    closes = word(tokens_[i]).find('`') != std::string_view::npos;
  }
  if (!closes) return true;
  if (gfm_) return false;
  for (std::string_view separator : {"\u2028", "\u2029"}) {
    if (first.substr(0, backtick).find(separator, run) !=
        std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void InlineWriter::find_block_start(const Document& doc) {
  // A paragraph that begins with raw HTML opening an HTML block (or made of
  // one complete tag alone) is one when the HTML begins its first line; in
  // the source, link reference definitions or white space stood before it.
  // The same holds for a code span that the reference implementation reads
  // as a fence. These take no escapes: one definition line is written
  // before them again, and the paragraph's first words are indented on its
  // next line, where they open nothing. Its
  // label is one that no text of the document can refer to: a run of zeros
  // longer than any in the document's text (digits have no other case and
  // formatting adds none), so the definition changes no other link and is
  // chosen again when the output is formatted.
  const std::string_view first =
      tokens_.empty() ? std::string_view() : word(tokens_[0]);
  // Alone on the first line: the layout keeps a lone "<" word from ending
  // the line, so only a break can follow it there.
  const bool alone = tokens_.size() == 1 ||
                     (tokens_.size() > 1 && tokens_[1].kind != TokenKind::Word);
  const bool markup = !first.empty() && !(tokens_[0].flags & kEscapable);
  // Words that raw HTML reads as white space (a vertical tab, a no-break
  // space) leave a tag alone on its line.
  size_t after = 1;
  if (markup && !alone && first[0] == '<') {
    while (after < tokens_.size() && tokens_[after].kind == TokenKind::Word &&
           is_tag_space_word(word(tokens_[after]))) {
      ++after;
    }
  }
  const bool alone_tag = markup &&
                         (alone || after == tokens_.size() ||
                          tokens_[after].kind != TokenKind::Word) &&
                         opens_html_block_alone(first);
  // A hard break after such a tag can be a backslash, which keeps the line
  // from being an HTML block, unless the tag ends in "*" or "_" (a
  // backslash flanks them as punctuation, not as white space).
  tag_break_ = alone_tag && after < tokens_.size() &&
                       tokens_[after].kind == TokenKind::HardBreak &&
                       first.back() != '*' && first.back() != '_'
                   ? after
                   : 0;
  // After a task box, on its marker line, GitHub begins no block, so none
  // is needed; and where the paragraph's last line then begins a table it
  // would be text: cmark-gfm reads no definitions in a paragraph that a
  // table interrupts.
  block_start_ =
      markup && !after_box_ &&
      ((alone_tag && tag_break_ == 0) ||
       (first[0] == '<' && can_open_block(first)) || opens_fence());
  if (!block_start_ || !inert_definition_.empty()) return;
  size_t longest = 0;
  for (const Event& e : doc.events) {
    if (e.type != EventType::Text || e.text() != TextKind::Normal) continue;
    // Zeros are rare in text: memchr jumps to each run.
    const char* p = source_.data() + e.offset;
    const char* const end = p + e.length;
    while ((p = static_cast<const char*>(std::memchr(p, '0', end - p)))) {
      const char* q = p;
      while (q < end && *q == '0') ++q;
      longest = std::max(longest, static_cast<size_t>(q - p));
      p = q;
    }
  }
  inert_definition_.assign("[");
  inert_definition_.append(longest + 1, '0');
  inert_definition_.append("]: <>");
}

bool InlineWriter::label_needs_form_feed() const {
  // A first link whose text ends a definition's label keeps a space in its
  // link end, which ends a plain destination after "]:" ("[`]:`]( )"). Two
  // shapes it cannot stop: a break inside the link ("[`]:`" and a hard
  // break ends the first line after what reads as the destination), and a
  // "<" that begins an angle destination, which may hold that space
  // ("[`]:< `]( )>"). In the source a form feed before the text, a line
  // ending or an unescaped "<" kept it a link; the output writes a form
  // feed before its first line, which the paragraph's text drops but a
  // definition does not skip.
  if (label_words_ == 0) return false;
  std::string line;
  for (size_t i = 0; i < label_words_; ++i) {
    if (tokens_[i].kind != TokenKind::Word) return true;
    if (i > 0) line.push_back(' ');
    line.append(word(tokens_[i]));
  }
  // https://spec.commonmark.org/0.31.2/#link-label: the label ends at the
  // first "]" that is not escaped.
  size_t k = 1;
  while (k < line.size() && line[k] != ']') k += line[k] == '\\' ? 2 : 1;
  if (k + 1 >= line.size() || line[k + 1] != ':') return false;
  k += 2;
  while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
  return k < line.size() && line[k] == '<';
}

}  // namespace tidymark
