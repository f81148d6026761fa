// Line layout: the words of a paragraph or heading placed on lines under
// the wrap mode. Whether a line may begin with a word is decided here, in
// one place: a line the formatter begins must not open a block.
#include <algorithm>

#include "formatter/escape.h"
#include "formatter/inline.h"
#include "parser/block_scanners.h"

namespace tidymark {

namespace {

// Indentation that makes a paragraph continuation line unable to open any
// block (https://spec.commonmark.org/0.31.2/#indented-code-blocks: an
// indented code block cannot interrupt a paragraph); used after a forced
// line break when the next word cannot be escaped.
constexpr size_t kInertIndent = 4;
// Underline length of a setext heading.
constexpr std::string_view kSetextUnderline[] = {"===", "---"};
// How much of a line the judgement of its start reads past its first word.
// A block start shows in a line's first bytes, except a fence (whose info
// string may hold no backtick) and a thematic break (made of one character
// alone): cut short there, the line is taken to open one, and is joined.
constexpr size_t kLineJudgeBytes = 256;

}  // namespace

bool InlineWriter::can_open_line(std::string_view word) const {
  return can_open_block(word) || (gfm_ && can_begin_delimiter_row(word));
}

bool InlineWriter::line_interrupts(std::string_view line) const {
  // A delimiter row under the line above makes that line a table's header
  // (https://github.github.com/gfm/#tables-extension-). In the source such
  // a line was text only because its cells did not match, or because it
  // was a lazy continuation line, which the written prefixes would make
  // part of the container.
  return interrupts_paragraph(line) || (gfm_ && may_be_delimiter_row(line));
}

bool InlineWriter::forced_line_interrupts(size_t i, WrapMode mode) const {
  // The line a break that stays begins runs to the next such break, or
  // under Preserve to the next line ending of the source that stays (see
  // find_soft_line_starts); judged whole, "-- x" opens nothing.
  line_text_.assign(word(tokens_[i]));
  for (size_t k = i + 1; k < tokens_.size() &&
                         tokens_[k].kind == TokenKind::Word &&
                         line_text_.size() < kLineJudgeBytes;
       ++k) {
    if (mode == WrapMode::Preserve && keeps_soft_[k]) break;
    line_text_.push_back(' ');
    line_text_.append(
        word(tokens_[k]).substr(0, kLineJudgeBytes - line_text_.size()));
  }
  return line_interrupts(line_text_);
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
    // No line may end after a backslash that would become a hard break,
    // or inside a link whose text ends a label (the line would end after
    // the definition's destination, "[`]:/" above "i`]()"); nor begin with
    // a word of Unicode spaces, which the reference implementation strips
    // from a paragraph's last line only when it stands alone there.
    if (i < label_words_ || is_trimmed_space_word(w) ||
        (tokens_[i - 1].flags & kOpenBackslash)) {
      continue;
    }
    // Only a line that could begin a block can interrupt the paragraph
    // (see interrupts_paragraph); most lines begin otherwise.
    if (block_scan::can_start_block(w[0]) ||
        (gfm_ && (w[0] == '|' || w[0] == ':'))) {
      line_text_.assign(w);
      for (size_t k = i + 1;
           k < line_end && line_text_.size() < kLineJudgeBytes; ++k) {
        line_text_.push_back(' ');
        line_text_.append(
            word(tokens_[k]).substr(0, kLineJudgeBytes - line_text_.size()));
      }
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
  const bool partial_run = (w[0] == '*' || w[0] == '_') && token.literal < run;
  // So is a ">" that closes an angle destination: escaped, it would not
  // ("](<", a line ending and "\>" leave it open when read again).
  if ((token.flags & kEscapable) && w[0] != '`' && !partial_run &&
      !(token.flags & kClosesDestination)) {
    std::string escaped;
    append_escaped_line_start(escaped, w, token.literal);
    writer.write(escaped);
    return escaped.size();
  }
  writer.write_spaces(kInertIndent);
  writer.write(w);
  return kInertIndent + w.size();
}

void InlineWriter::write_paragraph(LineWriter& writer, WrapMode mode,
                                   uint32_t width) const {
  // Before a closing </pre> the text is preformatted in a browser, so the
  // source's line structure stays.
  if (keeps_lines_ && mode != WrapMode::Preserve) mode = WrapMode::Preserve;
  // The first line always holds every word up to a forced break while it
  // looks like a thematic break; if those are all the words there are, it
  // would be one, so its first word is escaped.
  bool first_line_is_rule = false;
  // On an item's marker line a bullet of the same character counts too
  // ("* **" is a thematic break).
  const char bullet = writer.pending_bullet();
  {
    char c = 0;
    size_t count = 0;
    bool all = !tokens_.empty() && (tokens_[0].flags & kEscapable);
    for (const Token& t : tokens_) {
      if (t.kind == TokenKind::HardBreak || t.kind == TokenKind::HtmlBreak) {
        break;
      }
      if (t.kind != TokenKind::Word) continue;
      // Delimiters need content, so a line of rule characters that holds
      // one is no thematic break.
      const char r = t.literal == t.end - t.begin ? rule_character(word(t)) : 0;
      if (r == 0 || (c != 0 && r != c)) {
        all = false;
        break;
      }
      c = r;
      count += t.end - t.begin;
    }
    first_line_is_rule = all && (count >= 3 || (c == bullet && count + 1 >= 3));
  }
  if (block_start_) {
    writer.begin_line();
    writer.write(inert_definition_);
  }
  size_t column = writer.begin_line();
  if (block_start_) {
    writer.write_spaces(kInertIndent);
    column += kInertIndent;
  }
  if (label_needs_form_feed()) {
    writer.write('\f');
    column += 1;
  }
  if (mode == WrapMode::Preserve) find_soft_line_starts();
  bool line_has_word = false;
  bool forced = false;
  bool first_line = true;
  // The line was begun at a line ending of the source that stays: it was
  // judged whole (see find_soft_line_starts), and may end where it ends.
  bool soft_line = false;
  size_t words_on_line = 0;
  // Words of the first line after its first that are white space to raw
  // HTML (a vertical tab, a no-break space).
  size_t tag_spaces = 0;
  // Whether the line so far is made of "*", "-" or "_" runs alone, and how
  // many of the character it holds: ending it there could make it a
  // thematic break (three of them, the bullet of an item's marker line
  // counted) or, after a hard break, a setext underline ("-").
  bool rule_like = true;
  char rule = 0;
  size_t rule_count = 0;
  uint8_t previous_flags = 0;
  std::string_view first_word;
  std::string_view first_on_line;
  // Words written one after the other are often one stretch of bytes with a
  // single space between them; such a stretch is appended in one piece.
  size_t run_begin = 0;
  size_t run_end = 0;
  auto flush_run = [&] {
    if (run_end > run_begin)
      writer.write(bytes().substr(run_begin, run_end - run_begin));
    run_begin = run_end = 0;
  };
  auto append_word = [&](const Token& t, bool space) {
    if (space && run_end > run_begin && run_end + 1 == t.begin &&
        bytes()[run_end] == ' ') {
      run_end = t.end;
      return;
    }
    if (run_end > run_begin && !space && run_end == t.begin) {
      run_end = t.end;
      return;
    }
    flush_run();
    if (space) writer.write(' ');
    run_begin = t.begin;
    run_end = t.end;
  };
  auto can_end_line = [&] {
    if (previous_flags & kOpenBackslash) return false;
    if (rule_like &&
        (rule_count >= 3 || (first_line ? rule == bullet && rule_count >= 2
                                        : rule == '-'))) {
      return false;
    }
    if (first_line) {
      // The first line of a paragraph was no block start as a whole; cut
      // short, a backtick run could become a fence and a lone complete tag
      // an HTML block (with words of white space to raw HTML after it too;
      // "<br/>a" or a tag and its closing tag open none).
      if (first_word.size() >= 3 && first_word.substr(0, 3) == "```") {
        return false;
      }
      if (words_on_line == 1 + tag_spaces &&
          opens_html_block_alone(first_word)) {
        return false;
      }
    }
    return true;
  };
  auto place = [&](std::string_view written) {
    // Once a line holds another word it stays no rule: the test is spared
    // for the rest of its words.
    if (rule_like) {
      const char c = rule_character(written);
      if (c != 0 && (rule == 0 || rule == c)) {
        rule = c;
        rule_count += static_cast<size_t>(
            std::count(written.begin(), written.end(), c));
      } else {
        rule_like = false;
      }
    }
    if (first_line && words_on_line == 0) first_word = written;
    if (words_on_line == 0) first_on_line = written;
    if (first_line && words_on_line == 1 + tag_spaces &&
        first_word.substr(0, 1) == "<" && is_tag_space_word(written)) {
      ++tag_spaces;
    }
    ++words_on_line;
  };
  auto new_line = [&] {
    flush_run();
    column = writer.begin_line();
    first_line = false;
    soft_line = false;
    words_on_line = 0;
    rule_like = true;
    rule = 0;
    rule_count = 0;
  };
  for (size_t i = 0; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case TokenKind::Word: {
        const std::string_view w = word(t);
        if (!line_has_word) {
          if (i == 0 && definition_risk_ && (t.flags & kEscapable) &&
              w[0] == '[') {
            // "[label]:" at the start of a paragraph, cut at the wrong
            // place, could become a link reference definition.
            writer.write('\\');
            writer.write(w);
            column += 1 + w.size();
            place(std::string_view());
          } else if (i == 0 && (t.flags & kEscapable) &&
                     (first_line_is_rule || can_open_block_at_start(w))) {
            // Definitions before this text in the source paragraph are
            // gone, so its first word now begins the paragraph.
            std::string escaped;
            append_escaped_line_start(escaped, w, t.literal);
            writer.write(escaped);
            column += escaped.size();
            place(std::string_view());
          } else if ((t.flags & kEscapable) && w[0] != '`' &&
                     !(t.flags & kClosesDestination) &&
                     t.literal == w.size() && i + 1 < tokens_.size() &&
                     tokens_[i + 1].kind == TokenKind::HardBreak &&
                     (first_line ? can_open_block(w) : can_open_line(w))) {
            // Alone on its line before a hard break, the word would open a
            // block ("#", "*" or "-" followed by spaces): escape it.
            flush_run();
            std::string escaped;
            append_escaped_line_start(escaped, w, t.literal);
            writer.write(escaped);
            column += escaped.size();
            place(std::string_view());
          } else if (forced && can_open_line(w) &&
                     (mode == WrapMode::Always ||
                      forced_line_interrupts(i, mode))) {
            // Under Always the line's other words are not known yet, so
            // its first word is judged alone.
            flush_run();
            const size_t before = column;
            column += write_line_start(writer, t, forced);
            place(column - before == w.size() ? w : std::string_view());
          } else {
            append_word(t, false);
            column += w.size();
            place(w);
          }
        } else {
          bool want_break = false;
          switch (mode) {
            case WrapMode::Always:
              want_break = column + 1 + w.size() > width;
              break;
            case WrapMode::Never:
              break;
            case WrapMode::Preserve:
              want_break = (t.flags & kGapSoft) != 0;
              break;
          }
          // A word that would open a block stays on the line before, and
          // so does every word after a backslash that would become a hard
          // break at the end of a line.
          // Nor does a word of Unicode spaces, which the reference
          // implementation would strip at the paragraph's end only when it
          // stands alone on the last line.
          // Nor does a word before the end of a link whose text ends a
          // label: the line would end after the definition's destination
          // ("[`]:/" above "i`]()").
          // Under Preserve the line the word begins is judged whole instead
          // of by its first word ("--- | ---" opens nothing), and a line so
          // begun may end where the source's did.
          const bool may_break =
              mode == WrapMode::Preserve
                  ? keeps_soft_[i] && (soft_line || can_end_line())
                  : can_end_line() && i >= label_words_ &&
                        !can_open_line(w) && !is_trimmed_space_word(w);
          if (want_break && may_break) {
            new_line();
            soft_line = mode == WrapMode::Preserve;
            append_word(t, false);
            column += w.size();
          } else {
            append_word(t, true);
            column += 1 + w.size();
          }
          place(w);
        }
        line_has_word = true;
        forced = false;
        previous_flags = t.flags;
        break;
      }
      case TokenKind::Space:
      case TokenKind::SoftBreak:
        break;
      case TokenKind::HardBreak:
        flush_run();
        if (t.flags & kSpaceBefore) {
          writer.write(" \\");
        } else if (!line_has_word || (tag_break_ != 0 && i == tag_break_) ||
                   keeps_backslash_break(i)) {
          // An empty line cannot carry trailing spaces (it would be blank),
          // nor can a tag alone on a paragraph's first line, which with
          // spaces alone after it would be an HTML block. A literal
          // backslash ending the word before it ("\\" then a space in the
          // source) would escape the break's backslash: it is written
          // escaped, which reads the same.
          if (ends_in_literal_backslash(i)) writer.write('\\');
          writer.write('\\');
        } else {
          writer.write("  ");
        }
        new_line();
        line_has_word = false;
        forced = true;
        break;
      case TokenKind::HtmlBreak:
        // A line with no word would be blank and end the paragraph; one
        // line ending keeps what two kept (both are white space).
        if (!line_has_word) break;
        new_line();
        line_has_word = false;
        forced = true;
        break;
    }
  }
  flush_run();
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

bool InlineWriter::ends_in_literal_backslash(size_t index) const {
  return index > 0 && tokens_[index - 1].kind == TokenKind::Word &&
         ends_in_open_backslash(word(tokens_[index - 1]));
}

bool InlineWriter::keeps_backslash_break(size_t index) const {
  // After "*" or "_" a backslash break keeps its source form, since spaces
  // and a backslash flank a delimiter run differently; after an unclosed
  // "(" or "<" too, since spaces and a line ending are white space that a
  // link destination or a tag may take across the line ("[](" and "e)",
  // "<a" and "f=x>").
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
         is_word_space(before.back()) ||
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
