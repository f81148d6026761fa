// Line filling: the words of a paragraph placed on lines under the wrap
// mode, one step per kind of token. Whether a word may begin or end a line
// is asked of the line-start rules in layout.cpp and the first-line rules
// in first_line.cpp.
#include <algorithm>

#include "formatter/escape.h"
#include "formatter/inline.h"

namespace tidymark {

// The state of one paragraph's layout: the line being filled and what its
// words so far could read as.
class InlineWriter::ParagraphLayout {
 public:
  ParagraphLayout(const InlineWriter& words, LineWriter& writer, WrapMode mode,
                  uint32_t width)
      : words_(words),
        writer_(writer),
        // Before a closing </pre> the text is preformatted in a browser, so
        // the source's line structure stays.
        mode_(words.keeps_lines_ ? WrapMode::Preserve : mode),
        width_(width),
        // On an item's marker line a bullet of the same character counts
        // too ("* **" is a thematic break).
        bullet_(writer.pending_bullet()),
        first_line_is_rule_(words.first_line_is_rule(bullet_)),
        escaped_box_(words.item_line_ ? words.task_box_after_marker()
                                      : InlineWriter::BoxAt()) {}

  // Writes every token, then what is left of the last line.
  void write() {
    begin_first_line();
    if (mode_ == WrapMode::Preserve) words_.find_soft_line_starts();
    const std::vector<Token>& tokens = words_.tokens_;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      switch (t.kind) {
        case TokenKind::Word:
          if (!line_has_word_) {
            write_line_first_word(i);
          } else {
            write_next_word(i);
          }
          line_has_word_ = true;
          forced_ = false;
          previous_flags_ = t.flags;
          break;
        case TokenKind::Space:
        case TokenKind::SoftBreak:
          break;
        case TokenKind::HardBreak:
          write_hard_break(i);
          break;
        case TokenKind::HtmlBreak:
          // A line with no word would be blank and end the paragraph; one
          // line ending keeps what two kept (both are white space).
          if (!line_has_word_) break;
          new_line();
          line_has_word_ = false;
          forced_ = true;
          break;
      }
    }
    flush_run();
  }

 private:
  // The first line, with what must stand before its first word: the inert
  // definition and indentation of a paragraph that would open a block
  // there, or the form feed of one that would read as a definition.
  void begin_first_line() {
    if (words_.block_start_) {
      writer_.begin_line();
      writer_.write(words_.inert_definition_);
    }
    column_ = writer_.begin_line();
    if (words_.block_start_) {
      writer_.write_spaces(kInertIndent);
      column_ += kInertIndent;
    }
    if (words_.label_needs_form_feed()) {
      writer_.write('\f');
      column_ += 1;
    }
  }

  // The first word of a line: on the paragraph's first line it may be
  // escaped, after a break that stays it is judged as a line start.
  void write_line_first_word(size_t i) {
    const std::vector<Token>& tokens = words_.tokens_;
    const Token& t = tokens[i];
    const std::string_view w = words_.word(t);
    if (i == 0 &&
        (words_.definition_risk_ ||
         (words_.box_is_text_ && words_.begins_with_box())) &&
        (t.flags & kEscapable) && w[0] == '[') {
      // "[label]:" at the start of a paragraph, cut at the wrong
      // place, could become a link reference definition; a box that was
      // text would make the item a task.
      writer_.write('\\');
      writer_.write(w);
      column_ += 1 + w.size();
      place(std::string_view());
    } else if (i == 0 && (t.flags & kEscapable) &&
               (first_line_is_rule_ || can_open_block_at_start(w)) &&
               !keeps_backtick_run(w)) {
      // Definitions before this text in the source paragraph are
      // gone, so its first word now begins the paragraph.
      write_escaped(t);
    } else if ((t.flags & kEscapable) && w[0] != '`' &&
               !(t.flags & kClosesDestination) && words_.literal_of(t) == w.size() &&
               i + 1 < tokens.size() &&
               tokens[i + 1].kind == TokenKind::HardBreak &&
               (first_line_ ? can_open_block(w) : words_.can_open_line(w))) {
      // Alone on its line before a hard break, the word would open a
      // block ("#", "*" or "-" followed by spaces): escape it.
      flush_run();
      write_escaped(t);
    } else if (forced_ && words_.can_open_line(w) &&
               (mode_ == WrapMode::Always ||
                words_.forced_line_interrupts(i, mode_))) {
      // Under Always the line's other words are not known yet, so
      // its first word is judged alone.
      flush_run();
      const size_t before = column_;
      column_ += words_.write_line_start(writer_, t, forced_);
      place(column_ - before == w.size() ? w : std::string_view());
    } else {
      // The box may be in the first word, joined to it by white space
      // kept there ("00\t[x]").
      const bool escaped =
          i == 0 && escaped_box_.found && escaped_box_.word == 0;
      append_word(t, false, escaped);
      column_ += w.size() + (escaped ? 1 : 0);
      place(w);
    }
  }

  // Whether a literal backtick run of fence length that begins the first
  // line stays as it is: in GFM, where a backtick follows it on that line
  // (which the layout then does not end before it, see can_end_line), so
  // that it opens no fence. Escaped, the run would be gone, and with it
  // what kept later backticks literal to GitHub's renderer: once a run has
  // found no closer, it looks for a closer of a length only up to the last
  // run of that length it has seen, which a span closed since moves back
  // ("``` `b` `y`" shows "`y`"; "\`\`\` `b` `y`" a code span).
  bool keeps_backtick_run(std::string_view w) const {
    return words_.gfm_ && w.substr(0, 3) == "```" && !words_.opens_fence();
  }

  // Writes a line's first word with its literal start escaped, counted as
  // no rule character and no tag.
  void write_escaped(const Token& t) {
    std::string escaped;
    append_escaped_line_start(escaped, words_.word(t), words_.literal_of(t),
                              words_.gfm_);
    writer_.write(escaped);
    column_ += escaped.size();
    place(std::string_view());
  }

  // A word after another on the line: it goes on the same line or begins
  // the next one, as the wrap mode wants and the line-end rules allow.
  void write_next_word(size_t i) {
    const Token& t = words_.tokens_[i];
    const std::string_view w = words_.word(t);
    bool want_break = false;
    switch (mode_) {
      case WrapMode::Always:
        want_break = column_ + 1 + w.size() > width_;
        break;
      case WrapMode::Never:
        break;
      case WrapMode::Preserve:
        want_break = (t.flags & kGapSoft) != 0;
        break;
    }
    // On the marker line of an unchecked task item a "[x]" that is not
    // literal text (a link's text "x") would check the box, and cannot be
    // escaped: the word begins the next line, where GitHub does not look.
    if (first_line_ && words_.unchecked_box_line_ && writes_box(t)) {
      want_break = true;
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
        mode_ == WrapMode::Preserve
            ? words_.keeps_soft_[i] && (soft_line_ || can_end_line())
            : can_end_line() && i >= words_.label_words_ &&
                  !words_.can_open_line(w) && !is_trimmed_space_word(w);
    const bool escaped = escaped_box_.found && i == escaped_box_.word;
    if (want_break && may_break) {
      new_line();
      soft_line_ = mode_ == WrapMode::Preserve;
      append_word(t, false, escaped);
      column_ += w.size();
    } else {
      append_word(t, true, escaped);
      column_ += 1 + w.size();
    }
    if (escaped) ++column_;
    place(w);
  }

  // A hard break, as two trailing spaces where they can stand, else as a
  // backslash; the next line is forced.
  void write_hard_break(size_t i) {
    const Token& t = words_.tokens_[i];
    flush_run();
    if (t.flags & kSpaceBefore) {
      writer_.write(" \\");
    } else if (!line_has_word_ ||
               (words_.tag_break_ != 0 && i == words_.tag_break_) ||
               words_.keeps_backslash_break(i)) {
      // An empty line cannot carry trailing spaces (it would be blank),
      // nor can a tag alone on a paragraph's first line, which with
      // spaces alone after it would be an HTML block. A literal
      // backslash ending the word before it ("\\" then a space in the
      // source) would escape the break's backslash: it is written
      // escaped, which reads the same.
      if (words_.ends_in_literal_backslash(i)) writer_.write('\\');
      writer_.write('\\');
    } else {
      writer_.write("  ");
    }
    new_line();
    line_has_word_ = false;
    forced_ = true;
  }

  // Whether the line may end after the words placed so far.
  bool can_end_line() const {
    if (previous_flags_ & kOpenBackslash) return false;
    if (rule_like_ &&
        (rule_count_ >= 3 || (first_line_ ? rule_ == bullet_ && rule_count_ >= 2
                                          : rule_ == '-'))) {
      return false;
    }
    if (first_line_) {
      // The first line of a paragraph was no block start as a whole; cut
      // short, a backtick run could become a fence and a lone complete tag
      // an HTML block (with words of white space to raw HTML after it too;
      // "<br/>a" or a tag and its closing tag open none).
      if (first_word_.size() >= 3 && first_word_.substr(0, 3) == "```") {
        return false;
      }
      if (words_on_line_ == 1 + tag_spaces_ &&
          opens_html_block_alone(first_word_)) {
        return false;
      }
    }
    return true;
  }

  // Counts a word placed on the line, as written (empty when it was
  // escaped or indented, which keeps it from being a rule or a tag).
  void place(std::string_view written) {
    // Once a line holds another word it stays no rule: the test is spared
    // for the rest of its words.
    if (rule_like_) {
      const char c = rule_character(written);
      if (c != 0 && (rule_ == 0 || rule_ == c)) {
        rule_ = c;
        rule_count_ += static_cast<size_t>(
            std::count(written.begin(), written.end(), c));
      } else {
        rule_like_ = false;
      }
    }
    if (first_line_ && words_on_line_ == 0) first_word_ = written;
    if (first_line_ && words_on_line_ == 1 + tag_spaces_ &&
        first_word_.substr(0, 1) == "<" && is_tag_space_word(written)) {
      ++tag_spaces_;
    }
    ++words_on_line_;
  }

  void new_line() {
    flush_run();
    column_ = writer_.begin_line();
    first_line_ = false;
    soft_line_ = false;
    words_on_line_ = 0;
    rule_like_ = true;
    rule_ = 0;
    rule_count_ = 0;
  }

  // Words written one after the other are often one stretch of bytes with
  // a single space between them; such a stretch is appended in one piece.
  void flush_run() {
    if (run_end_ > run_begin_)
      writer_.write(words_.bytes().substr(run_begin_, run_end_ - run_begin_));
    run_begin_ = run_end_ = 0;
  }

  // Whether the word holds a "[x]" or "[X]" that is not all literal text.
  bool writes_box(const Token& t) const {
    const std::string_view w = words_.word(t);
    for (size_t k = w.find('['); k != std::string_view::npos;
         k = w.find('[', k + 1)) {
      if (k + 3 > words_.literal_of(t) && k + 2 < w.size() &&
          (w[k + 1] == 'x' || w[k + 1] == 'X') && w[k + 2] == ']') {
        return true;
      }
    }
    return false;
  }

  // Whether the word holds a literal "[x]" or "[X]".
  bool checks_box(const Token& t) const {
    const std::string_view w = words_.word(t);
    const uint32_t literal = words_.literal_of(t);
    for (size_t k = w.find('['); k != std::string_view::npos && k + 3 <= literal;
         k = w.find('[', k + 1)) {
      if (k + 2 < w.size() && (w[k + 1] == 'x' || w[k + 1] == 'X') &&
          w[k + 2] == ']') {
        return true;
      }
    }
    return false;
  }

  // With `escaped`, a backslash goes before the word (see escaped_box_).
  // On the marker line of an unchecked task item both brackets of a
  // literal "[x]" are escaped, since GitHub checks the box wherever the
  // line holds "[x]" ("- [ ] [x][ www.x"). A literal "[x]" pairs its own
  // brackets, so escaped they leave the brackets around them as they were:
  // a "[" after it still keeps an autolink literal from being read, and
  // with the "]" alone escaped its "[" would stay open and do that to a
  // literal right after it ("[X]http://a").
  void append_word(const Token& t, bool space, bool escaped = false) {
    if (first_line_ && words_.unchecked_box_line_ && !escaped &&
        checks_box(t)) {
      flush_run();
      if (space) writer_.write(' ');
      const std::string_view w = words_.word(t);
      size_t from = 0;
      const uint32_t literal = words_.literal_of(t);
      for (size_t k = 0; k + 3 <= w.size() && k + 3 <= literal; ++k) {
        if (w[k] == '[' && (w[k + 1] == 'x' || w[k + 1] == 'X') &&
            w[k + 2] == ']') {
          // A "[" the source escaped already is written as it was.
          size_t backslashes = 0;
          while (backslashes < k && w[k - 1 - backslashes] == '\\') {
            ++backslashes;
          }
          writer_.write(w.substr(from, k - from));
          if (backslashes % 2 == 0) {
            writer_.write('\\');
            ++column_;
          }
          writer_.write(w.substr(k, 2));
          writer_.write('\\');
          ++column_;
          writer_.write(']');
          from = k + 3;
        }
      }
      writer_.write(w.substr(from));
      return;
    }
    const uint32_t begin = t.begin;
    const uint32_t end = words_.end_of(t);
    if (escaped) {
      // Before the box's "[", which white space kept in the word may put
      // after other bytes of it.
      flush_run();
      if (space) writer_.write(' ');
      const uint32_t at = begin + static_cast<uint32_t>(escaped_box_.offset);
      writer_.write(words_.bytes().substr(begin, at - begin));
      writer_.write('\\');
      run_begin_ = at;
      run_end_ = end;
      return;
    }
    if (space && run_end_ > run_begin_ && run_end_ + 1 == begin &&
        words_.bytes()[run_end_] == ' ') {
      run_end_ = end;
      return;
    }
    if (run_end_ > run_begin_ && !space && run_end_ == begin) {
      run_end_ = end;
      return;
    }
    flush_run();
    if (space) writer_.write(' ');
    run_begin_ = begin;
    run_end_ = end;
  }

  const InlineWriter& words_;
  LineWriter& writer_;
  const WrapMode mode_;
  const uint32_t width_;
  const char bullet_;
  // The first line always holds every word up to a forced break while it
  // looks like a thematic break; if those are all the words there are, it
  // would be one, so its first word is escaped.
  const bool first_line_is_rule_;
  // The task box GitHub would read after the first word on a line of an
  // item, written escaped (see task_box_after_marker).
  const InlineWriter::BoxAt escaped_box_;
  size_t column_ = 0;
  bool line_has_word_ = false;
  bool forced_ = false;
  bool first_line_ = true;
  // The line was begun at a line ending of the source that stays: it was
  // judged whole (see find_soft_line_starts), and may end where it ends.
  bool soft_line_ = false;
  size_t words_on_line_ = 0;
  // Words of the first line after its first that are white space to raw
  // HTML (a vertical tab, a no-break space).
  size_t tag_spaces_ = 0;
  // Whether the line so far is made of "*", "-" or "_" runs alone, and how
  // many of the character it holds: ending it there could make it a
  // thematic break (three of them, the bullet of an item's marker line
  // counted) or, after a hard break, a setext underline ("-").
  bool rule_like_ = true;
  char rule_ = 0;
  size_t rule_count_ = 0;
  uint8_t previous_flags_ = 0;
  std::string_view first_word_;
  size_t run_begin_ = 0;
  size_t run_end_ = 0;
};

bool InlineWriter::first_line_is_rule(char bullet) const {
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
    const uint32_t length = size_of(t);
    const char r = literal_of(t) == length ? rule_character(word(t)) : 0;
    if (r == 0 || (c != 0 && r != c)) {
      all = false;
      break;
    }
    c = r;
    count += length;
  }
  return all && (count >= 3 || (c == bullet && count + 1 >= 3));
}

void InlineWriter::write_paragraph(LineWriter& writer, WrapMode mode,
                                   uint32_t width) const {
  ParagraphLayout(*this, writer, mode, width).write();
}

}  // namespace tidymark
