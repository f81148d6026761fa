// Line layout: whether a line may begin with a word (a line the formatter
// begins must not open a block), which line endings of the source stay
// under Preserve, how a hard break is spelled, and headings. The filling
// of a paragraph's lines is in paragraph_layout.cpp.
#include <algorithm>

#include "formatter/escape.h"
#include "formatter/inline.h"
#include "parser/block_scanners.h"
#include "parser/gfm_scanners.h"

namespace tidymark {

namespace {

// Underline length of a setext heading.
constexpr std::string_view kSetextUnderline[] = {"===", "---"};
// How much of a line the judgement of its start reads past its first word.
// A block start shows in a line's first bytes, except a fence (whose info
// string may hold no backtick) and a thematic break (made of one character
// alone): cut short there, the line is taken to open one, and is joined.
constexpr size_t kLineJudgeBytes = 256;

// GitHub's task box pattern reaches at most this many words into a line: a
// marker, the box (two words when written "[ ]") and the word after it.
constexpr size_t kBoxPatternWords = 4;

}  // namespace

bool InlineWriter::can_open_line(std::string_view word) const {
  return can_open_block(word) ||
         (gfm_ && (can_begin_delimiter_row(word) ||
                   can_begin_footnote_definition(word)));
}

bool InlineWriter::line_interrupts(std::string_view line) const {
  return line_interrupts_paragraph(line, gfm_);
}

bool InlineWriter::begins_with_box() const {
  // "[x]" is one word, "[ ]" two (the layout may join "[" and "]" written
  // apart by any white space).
  if (tokens_.empty() || tokens_[0].kind != TokenKind::Word) return false;
  const std::string_view w = word(tokens_[0]);
  // White space kept after the box joins the next word to it ("[x]\t__a__",
  // "[x] \t_a_": a run holding a tab stays whole).
  const std::string_view box = w.substr(0, w.find_first_of(" \t\f"));
  if (box == "[x]" || box == "[X]") return true;
  return w == "[" && tokens_.size() > 1 &&
         tokens_[1].kind == TokenKind::Word && word(tokens_[1])[0] == ']';
}

InlineWriter::BoxAt InlineWriter::task_box_after_marker() const {
  // cmark-gfm's pattern: white space, "-", "+", "*" or digits followed by
  // any one byte, white space, then the box and white space. A bullet or
  // an ordered list marker the first word would be is escaped already.
  // The first words are joined as the layout writes them, one space
  // between words (white space kept inside a word stays as it is), and the
  // joined text is matched as the line.
  BoxAt at;
  if (tokens_.empty() || tokens_[0].kind != TokenKind::Word) return at;
  const std::string_view first = word(tokens_[0]);
  const std::string_view marker = first.substr(0, first.find_first_of(" \t\f"));
  if (marker.empty() || can_open_block_at_start(marker) ||
      !std::all_of(marker.begin(), marker.end() - 1,
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return at;
  }
  line_text_.clear();
  line_word_starts_.clear();
  for (size_t k = 0; k < tokens_.size() && k < kBoxPatternWords &&
                     tokens_[k].kind == TokenKind::Word &&
                     line_text_.size() < kLineJudgeBytes;
       ++k) {
    if (k > 0) line_text_.push_back(' ');
    line_word_starts_.push_back(line_text_.size());
    line_text_.append(
        word(tokens_[k]).substr(0, kLineJudgeBytes - line_text_.size()));
  }
  if (line_word_starts_.size() < tokens_.size() &&
      tokens_[line_word_starts_.size()].kind == TokenKind::Word) {
    line_text_.push_back(' ');  // the gap before the next word
  }
  bool checked = false;
  uint32_t box = 0;
  if (!gfm_scan::scan_task_line(line_text_.data(), 0,
                                static_cast<uint32_t>(line_text_.size()),
                                &checked, &box)) {
    return at;
  }
  size_t k = line_word_starts_.size() - 1;
  while (line_word_starts_[k] > box) --k;
  at.found = true;
  at.word = k;
  at.offset = box - line_word_starts_[k];
  return at;
}

bool InlineWriter::forced_line_interrupts(size_t i, WrapMode mode) const {
  // The line a break that stays begins runs to the next such break, or
  // under Preserve to the next line ending of the source that stays (see
  // find_soft_line_starts); judged whole, "-- x" opens nothing.
  line_text_.assign(word(tokens_[i]));
  size_t k = i + 1;
  for (; k < tokens_.size() && tokens_[k].kind == TokenKind::Word &&
         line_text_.size() < kLineJudgeBytes;
       ++k) {
    if (mode == WrapMode::Preserve && keeps_soft_[k]) break;
    line_text_.push_back(' ');
    line_text_.append(
        word(tokens_[k]).substr(0, kLineJudgeBytes - line_text_.size()));
  }
  append_break_backslash(k);
  return line_interrupts(line_text_);
}

void InlineWriter::append_break_backslash(size_t index) const {
  // The backslash of a hard break is text of its line to a block start:
  // "1." (or "*" and a vertical tab) and the backslash make an item's
  // marker and its content, where without the backslash the item is
  // empty, and an empty item interrupts no paragraph. Spelled as
  // write_hard_break spells it after a word.
  if (index >= tokens_.size() || tokens_[index].kind != TokenKind::HardBreak) {
    return;
  }
  if (tokens_[index].flags & kSpaceBefore) {
    line_text_.append(" \\");
  } else if ((tag_break_ != 0 && index == tag_break_) ||
             keeps_backslash_break(index)) {
    line_text_.push_back('\\');
  }
}

void InlineWriter::find_soft_line_starts() const {
  // Under Preserve a line ending of the source stays unless the line it
  // begins, written as a whole, would open a block or underline the
  // paragraph; there it is joined to the line before. A line runs to the
  // next line ending that stays, so the lines are judged from the last one
  // back, each knowing where it ends.
  keeps_soft_.assign(tokens_.size(), 0);
  size_t line_end = tokens_.size();
  for (size_t i = tokens_.size(); i-- > 1;) {
    const Token& t = tokens_[i];
    if (t.kind != TokenKind::Word) {
      line_end = i;
      continue;
    }
    if (!(t.flags & kGapSoft)) continue;
    const std::string_view w = word(t);
    // No line may end after a backslash that would become a hard break.
    // (A line ending of the source inside a link whose text ends a label
    // stays: the source's lines held no definition, and block verification
    // sees one the rewritten link end would make. So does one before a
    // word of Unicode spaces: on the source's own lines the reference
    // implementation trims it as it trimmed the source.)
    if (tokens_[i - 1].flags & kOpenBackslash) continue;
    // Only a line that could begin a block can interrupt the paragraph
    // (see interrupts_paragraph); most lines begin otherwise.
    if (block_scan::can_start_block(w[0]) ||
        (gfm_ && (w[0] == '|' || w[0] == ':' || w[0] == '['))) {
      line_text_.assign(w);
      size_t k = i + 1;
      for (; k < line_end && line_text_.size() < kLineJudgeBytes; ++k) {
        line_text_.push_back(' ');
        line_text_.append(
            word(tokens_[k]).substr(0, kLineJudgeBytes - line_text_.size()));
      }
      if (k == line_end) append_break_backslash(k);
      if (line_interrupts(line_text_)) continue;
    }
    keeps_soft_[i] = 1;
    line_end = i;
  }
}

size_t InlineWriter::write_line_start(LineWriter& writer, const Token& token,
                                      bool forced) const {
  const std::string_view w = word(token);
  // A line begun by a hard break or by raw HTML cannot be joined to the
  // previous one, so a word that would open a block is escaped, or indented
  // when it does not begin with literal text.
  if (!forced || !can_open_line(w)) {
    writer.write(w);
    return w.size();
  }
  // Escaped backticks still close an open code span, so a backtick run is
  // moved off the line start by indentation instead; so is a run of "*" or
  // "_" that is only partly literal (escaping its literal part would change
  // the length of the delimiter run left).
  size_t run = 0;
  while (run < w.size() && w[run] == w[0]) ++run;
  const bool partial_run = (w[0] == '*' || w[0] == '_') && literal_of(token) < run;
  // So is a ">" that closes an angle destination: escaped, it would not
  // ("](<", a line ending and "\>" leave it open when read again).
  if ((token.flags & kEscapable) && w[0] != '`' && !partial_run &&
      !(token.flags & kClosesDestination)) {
    std::string escaped;
    append_escaped_line_start(escaped, w, literal_of(token), gfm_);
    writer.write(escaped);
    return escaped.size();
  }
  writer.write_spaces(kInertIndent);
  writer.write(w);
  return kInertIndent + w.size();
}

bool InlineWriter::ends_in_literal_backslash(size_t index) const {
  return index > 0 && tokens_[index - 1].kind == TokenKind::Word &&
         ends_in_open_backslash(word(tokens_[index - 1]));
}

bool InlineWriter::keeps_backslash_break(size_t index) const {
  // After "*" or "_" (and "~" in GFM) a backslash break keeps its source
  // form, since spaces and a backslash flank a delimiter run differently;
  // after an unclosed "(" or "<" too, since spaces and a line ending are
  // white space that a link destination or a tag may take across the line
  // ("[](" and "e)", "<a" and "f=x>").
  const Token& t = tokens_[index];
  if (!(t.flags & kBackslashBreak) || index == 0 ||
      tokens_[index - 1].kind != TokenKind::Word) {
    return false;
  }
  if (t.flags & kAfterOpener) return true;
  // A word of non-ASCII characters, vertical tabs and the white space kept
  // between them alone may be white space to the reference implementation (a
  // no-break space, which JavaScript's trim() and \s take like a vertical tab):
  // with spaces after it, a paragraph's first line of it would be trimmed away
  // with its break, and after a lone tag the line would open an HTML block.
  const std::string_view before = word(tokens_[index - 1]);
  // White space kept at a word's end (it holds a tab) would join the
  // spaces of the break, and is text before it.
  return before.back() == '*' || before.back() == '_' ||
         (gfm_ && before.back() == '~') || is_word_space(before.back()) ||
         before.find_first_of("(<") != std::string_view::npos ||
         std::all_of(before.begin(), before.end(), [](char c) {
           return static_cast<unsigned char>(c) >= 0x80 || c == '\v' ||
                  is_word_space(c);
         });
}

bool InlineWriter::has_line_break() const {
  return std::any_of(tokens_.begin(), tokens_.end(), [](const Token& t) {
    return t.kind == TokenKind::HardBreak || t.kind == TokenKind::HtmlBreak;
  });
}

std::string InlineWriter::single_line() const {
  std::string line;
  for (const Token& t : tokens_) {
    if (t.kind != TokenKind::Word) continue;
    if (!line.empty()) line.push_back(' ');
    line.append(word(t));
  }
  return line;
}

void InlineWriter::write_heading(LineWriter& writer, unsigned level) const {
  if (has_line_break() && level <= 2) {
    // Setext form: the only heading that spans lines. Soft breaks become
    // spaces, the breaks that must stay end the lines.
    write_paragraph(writer, WrapMode::Never, 0);
    writer.begin_line();
    writer.write(kSetextUnderline[level - 1]);
    return;
  }
  writer.begin_line();
  std::string line(level, '#');
  line.push_back(' ');
  const size_t content_begin = line.size();
  bool first = true;
  for (const Token& t : tokens_) {
    if (t.kind != TokenKind::Word) continue;
    if (!first) line.push_back(' ');
    line.append(word(t));
    first = false;
  }
  // A closing "#" run would be taken for the optional closing sequence
  // (https://spec.commonmark.org/0.31.2/#atx-headings): escape it.
  size_t run = line.size();
  while (run > content_begin && line[run - 1] == '#') --run;
  if (run < line.size() &&
      (run == content_begin || line[run - 1] == ' ' || line[run - 1] == '\t')) {
    line.insert(run, 1, '\\');
  }
  writer.write(line);
}

}  // namespace tidymark
