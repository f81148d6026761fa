#include "formatter/escape.h"

#include <algorithm>
#include <cstdint>

#include "parser/block_scanners.h"
#include "parser/gfm_scanners.h"

namespace tidymark {

namespace {

// An ordered list marker has at most nine digits
// (https://spec.commonmark.org/0.31.2/#ordered-list-marker).
constexpr size_t kMaxListNumberDigits = 9;
// An ATX heading opens with one to six "#".
constexpr size_t kMaxHeadingLevel = 6;
// Fences are at least three backticks or tildes.
constexpr size_t kMinFence = 3;
// A backtick written where it must not pair with another one into a code
// span (code spans take no backslash escapes).
constexpr std::string_view kBacktickReference = "&#96;";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
         (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Writes "<" or ">" at raw[*i] (alone or backslash-escaped) as a character
// reference: a link's destination and title may come from a definition
// elsewhere, and there a ">" could close raw HTML that text before the link
// opened ("<!D" ... "](>)"), and a "<" open some. Raw HTML takes no escapes;
// references are decoded in destinations and titles.
bool append_angle_reference(std::string& out, std::string_view raw, size_t* i) {
  size_t k = *i;
  if (raw[k] == '\\' && k + 1 < raw.size() &&
      (raw[k + 1] == '<' || raw[k + 1] == '>')) {
    ++k;
  }
  if (raw[k] != '<' && raw[k] != '>') return false;
  out.append(raw[k] == '<' ? "&lt;" : "&gt;");
  *i = k;
  return true;
}

// Appends the backslash escape at raw[*i] (a backslash before ASCII
// punctuation) as written and steps past it; returns false for any other
// byte. An escaped backtick still pairs with another run (code spans take
// no escapes), so with `quote_backticks` it becomes the character reference
// that means the same backtick.
bool append_backslash_escape(std::string& out, std::string_view raw, size_t* i,
                             bool quote_backticks) {
  const size_t at = *i;
  if (raw[at] != '\\' || at + 1 >= raw.size() || !is_ascii_punct(raw[at + 1])) {
    return false;
  }
  if (quote_backticks && raw[at + 1] == '`') {
    out.append(kBacktickReference);
  } else {
    out.append(raw.data() + at, 2);
  }
  *i = at + 1;
  return true;
}

size_t run_length(std::string_view s, char c) {
  size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

// Whether the word, at the start of a line, opens an HTML block that can
// interrupt a paragraph: the parser's own test, so the two cannot disagree.
bool opens_html_block(std::string_view word) {
  return block_scan::scan_html_block_start(word.data(), 0, word.size(),
                                           false) != 0;
}

}  // namespace

bool is_trimmed_space_word(std::string_view word) {
  // UTF-8 of U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
  // U+205F, U+3000 and U+FEFF.
  if (word.empty()) return false;
  size_t i = 0;
  while (i < word.size()) {
    auto at = [&](size_t k) {
      return i + k < word.size() ? static_cast<unsigned char>(word[i + k]) : 0;
    };
    const unsigned char c = at(0);
    const unsigned char c1 = at(1);
    const unsigned char c2 = at(2);
    if (c == 0xC2 && c1 == 0xA0) {
      i += 2;
    } else if ((c == 0xE1 && c1 == 0x9A && c2 == 0x80) ||
               (c == 0xE2 && c1 == 0x80 &&
                ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 ||
                 c2 == 0xAF)) ||
               (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) ||
               (c == 0xE3 && c1 == 0x80 && c2 == 0x80) ||
               (c == 0xEF && c1 == 0xBB && c2 == 0xBF)) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool is_tag_space_word(std::string_view word) {
  if (word.empty()) return false;
  for (size_t i = 0; i < word.size();) {
    const size_t n = block_scan::html_space_length(word.data(), i, word.size());
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool opens_html_block_alone(std::string_view word) {
  return !word.empty() && word[0] == '<' &&
         block_scan::scan_html_block_start(word.data(), 0, word.size(), true) !=
             0;
}

bool can_open_block(std::string_view whole) {
  if (whole.empty()) return false;
  const char c = whole[0];
  // Most words begin with a letter: nothing to look at further.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      static_cast<unsigned char>(c) >= 0x80) {
    return false;
  }
  // Raw HTML and the padding of code spans put spaces inside a word; what
  // opens a block is decided by the part before the first of them.
  const std::string_view word = whole.substr(0, whole.find_first_of(" \t"));
  if (word.empty()) return false;
  switch (c) {
    case '>':
      return true;
    case '#': {
      size_t n = run_length(word, '#');
      return n == word.size() && n <= kMaxHeadingLevel;
    }
    case '+':
      return word.size() == 1;
    case '-':
    case '*':
    case '_':
    case '=':
      // List markers, thematic breaks ("- - -", "***") and setext
      // underlines: a word made of one of these characters alone.
      return run_length(word, c) == word.size();
    case '`':
    case '~':
      return run_length(word, c) >= kMinFence;
    case '<':
      return opens_html_block(whole);
    default:
      break;
  }
  if (is_digit(c)) {
    size_t n = 0;
    while (n < word.size() && is_digit(word[n])) ++n;
    return n <= kMaxListNumberDigits && n + 1 == word.size() &&
           (word[n] == '.' || word[n] == ')');
  }
  return false;
}

bool interrupts_paragraph(std::string_view line) {
  // The block starts that may interrupt a paragraph, tried as the parser
  // tries them (https://spec.commonmark.org/0.31.2/#paragraphs): a block
  // quote, an ATX heading, a fence, an HTML block of conditions 1 to 6, a
  // setext underline, a thematic break, a list item that is not empty and,
  // when ordered, starts at 1. The line holds no indentation: it begins
  // where its container's content does.
  if (line.empty()) return false;
  const char* s = line.data();
  const size_t end = line.size();
  const char c = line[0];
  switch (c) {
    case '>':
      return true;
    case '#': {
      size_t after = 0;
      return block_scan::scan_atx_heading_start(s, 0, end, &after) != 0;
    }
    case '`':
    case '~':
      // Read as CommonMark reads it, which opens a fence wherever GFM does
      // (and after a backtick past U+2028 too).
      return block_scan::scan_open_fence(s, 0, end, false) != 0;
    case '<':
      return opens_html_block(line);
    case '=':
      return block_scan::scan_setext_underline(s, 0, end) != 0;
    case '-':
    case '*':
    case '_': {
      size_t fail = 0;
      if ((c == '-' && block_scan::scan_setext_underline(s, 0, end) != 0) ||
          block_scan::scan_thematic_break(s, 0, end, &fail) != 0) {
        return true;
      }
      break;
    }
    default:
      break;
  }
  block_scan::ListMarker marker;
  return block_scan::scan_list_marker(s, 0, end, true, &marker) != 0;
}

bool can_begin_delimiter_row(std::string_view word) {
  // https://github.github.com/gfm/#delimiter-row: cells of dashes with
  // optional colons beside them, between optional pipes. A word alone is
  // judged as the start of such a line: a pipe, or dashes and colons. A
  // vertical tab or form feed is white space to the row, not to the word
  // ("-\v" is a row of one cell); so are the spaces of a line of raw HTML
  // that a line ending inside it begins ("<!D", then "-: ").
  if (word.empty()) return false;
  bool dash_or_pipe = false;
  for (char c : word) {
    if (c == '\v' || c == '\f' || c == ' ' || c == '\t') continue;
    if (c != '|' && c != ':' && c != '-') return false;
    if (c != ':') dash_or_pipe = true;
  }
  return dash_or_pipe;
}

bool can_begin_footnote_definition(std::string_view text) {
  uint32_t label_end = 0;
  return text.size() < UINT32_MAX &&
         gfm_scan::scan_footnote_definition(
             text.data(), 0, static_cast<uint32_t>(text.size()),
             &label_end) != 0;
}

bool may_be_delimiter_row(std::string_view line) {
  // The row's white space is cmark-gfm's: vertical tabs and form feeds too.
  bool dash = false;
  for (char c : line) {
    if (c == '-') {
      dash = true;
    } else if (c != '|' && c != ':' && c != ' ' && c != '\t' && c != '\v' &&
               c != '\f') {
      return false;
    }
  }
  return dash;
}

bool line_interrupts_paragraph(std::string_view line, bool gfm) {
  // A delimiter row under the line above makes that line a table's header
  // (https://github.github.com/gfm/#tables-extension-). In the source such
  // a line was text only because its cells did not match, or because it
  // was a lazy continuation line, which the written prefixes would make
  // part of the container. A footnote definition interrupts a paragraph
  // there too.
  return interrupts_paragraph(line) ||
         (gfm && (may_be_delimiter_row(line) ||
                  can_begin_footnote_definition(line)));
}

void append_escaped_line_start(std::string& out, std::string_view word,
                               size_t literal, bool gfm) {
  const char c = word[0];
  if (c == '*' || c == '_' || c == '`' || (c == '~' && gfm)) {
    // Escape the whole literal run: escaping only its first character would
    // leave a shorter delimiter or backtick run that could pair differently
    // (in GFM "~~~" is text, and "\~" before the "~~" left would be text
    // and a strikethrough delimiter).
    size_t n = std::min(run_length(word, c), literal);
    for (size_t i = 0; i < n; ++i) {
      out.push_back('\\');
      out.push_back(c);
    }
    out.append(word.substr(n));
    return;
  }
  if (is_digit(c)) {
    size_t n = 0;
    while (n < word.size() && is_digit(word[n])) ++n;
    out.append(word.substr(0, n));
    out.push_back('\\');
    out.append(word.substr(n));
    return;
  }
  out.push_back('\\');
  out.append(word);
}

bool ends_in_open_backslash(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

size_t code_span_fence(std::string_view content) {
  // Runs longer than 64 are rare; they are folded into "not small" and the
  // search goes on past them.
  constexpr size_t kTracked = 64;
  uint64_t seen = 0;
  size_t longest = 0;
  for (size_t i = 0; i < content.size();) {
    if (content[i] != '`') {
      ++i;
      continue;
    }
    size_t n = run_length(content.substr(i), '`');
    if (n <= kTracked) seen |= uint64_t{1} << (n - 1);
    if (n > longest) longest = n;
    i += n;
  }
  for (size_t n = 1; n <= kTracked; ++n) {
    if (!(seen & (uint64_t{1} << (n - 1)))) return n;
  }
  // Every length up to kTracked occurs: one longer than the longest run
  // cannot occur.
  return longest + 1;
}

uint64_t backtick_runs(std::string_view text, bool skip_escaped) {
  constexpr size_t kTracked = 64;
  uint64_t runs = 0;
  // Backticks are rare in text: find jumps from one to the next. One after
  // an odd number of backslashes is escaped and begins no run (the next
  // backtick may).
  for (size_t i = text.find('`'); i != std::string_view::npos;) {
    if (skip_escaped && ends_in_open_backslash(text.substr(0, i))) {
      i = text.find('`', i + 1);
      continue;
    }
    const size_t n = run_length(text.substr(i), '`');
    runs |= n <= kTracked ? uint64_t{1} << (n - 1) : uint64_t{1} << 63;
    i = text.find('`', i + n);
  }
  return runs;
}

void append_autolink_text(std::string& out, std::string_view text,
                          bool quote_backticks) {
  // An autolink shows its text literally; as link text these characters
  // would be markup, entity references or escapes.
  for (char c : text) {
    if (c == '`' && quote_backticks) {
      out.append(kBacktickReference);
      continue;
    }
    switch (c) {
      case '\\':
      case '*':
      case '_':
      case '[':
      case ']':
      case '<':
      case '>':
      case '&':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
}

void append_autolink_destination(std::string& out, std::string_view dest,
                                 bool quote_backticks) {
  // An autolink's destination takes no escapes or references; in the inline
  // form a backslash, "&" and parentheses would be read as such.
  for (char c : dest) {
    if (c == '`' && quote_backticks) {
      out.append(kBacktickReference);
      continue;
    }
    if (c == '\\' || c == '&' || c == '(' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
}

void append_link_title(std::string& out, std::string_view raw, char delim,
                       bool quote_backticks, bool gfm) {
  out.push_back('"');
  const size_t start = out.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (append_angle_reference(out, raw, &i)) continue;
    if (append_backslash_escape(out, raw, &i, quote_backticks)) continue;
    if (c == '\r' || c == '\n') {
      // A line ending inside a title is kept as a character reference, so
      // the title never spans lines; the next line's indentation is not
      // part of the title.
      if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      while (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) {
        ++i;
      }
      // A backslash before the line ending is a literal one; before the
      // reference's "&" it would escape it, so it is written escaped.
      if (ends_in_open_backslash(out)) out.push_back('\\');
      out.append("&#10;");
      continue;
    }
    if (c == '`' && quote_backticks) {
      out.append(kBacktickReference);
      continue;
    }
    if (c == '"' && delim != '"') out.push_back('\\');
    out.push_back(c);
  }
  if (gfm && out.size() > start && out.back() == '\\') {
    // GitHub's renderer (CommonMark 0.29) may read a quote after a
    // backslash as one that goes on inside the title, up to the next
    // quote of the paragraph: the last backslash (a literal one, or an
    // escaped pair) is written as a reference.
    size_t run = 0;
    while (run < out.size() - start && out[out.size() - 1 - run] == '\\') {
      ++run;
    }
    out.resize(out.size() - (run % 2 == 0 ? 2 : 1));
    out.append("&#92;");
  }
  out.push_back('"');
}

void append_link_destination(std::string& out, std::string_view raw,
                             bool quote_backticks, bool in_angles) {
  // Only these bytes are ever written other than as they are.
  const auto is_special = [](char c) {
    return c == '\\' || c == '<' || c == '>' || c == '`';
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (!is_special(c)) {
      // A run of plain bytes goes in at once.
      size_t end = i + 1;
      while (end < raw.size() && !is_special(raw[end])) ++end;
      out.append(raw.data() + i, end - i);
      i = end - 1;
      continue;
    }
    // A "<" stays as written, escaped or not: an autolink or an unquoted
    // attribute value that text before the link opens cannot hold one, so
    // written as a reference it could let them close over the link
    // ("<tp:[](`<)>" is no autolink, "<tp:[](`&lt;)>" is).
    const bool angle_open =
        c == '<' || (c == '\\' && i + 1 < raw.size() && raw[i + 1] == '<');
    if (!angle_open && append_angle_reference(out, raw, &i)) continue;
    // A plain destination put between angles (GFM's bare one may leave a
    // "(" open: "[](( <)") cannot hold a bare "<" there: the form holds
    // none unescaped. Escaped, the byte is still there to stop an autolink.
    if (c == '<' && in_angles) {
      out.append("\\<");
      continue;
    }
    // A backslash that ends the destination is a character of it (nothing
    // followed it to escape); between angles it would escape the ">".
    if (c == '\\' && in_angles && i + 1 == raw.size()) {
      out.append("\\\\");
      continue;
    }
    if (append_backslash_escape(out, raw, &i, quote_backticks)) continue;
    // A backtick brought in from a definition could pair with one in the
    // paragraph's text and make a code span; a backslash would not stop
    // that (code spans take no escapes), a character reference does.
    if (c == '`' && quote_backticks) {
      out.append(kBacktickReference);
      continue;
    }
    out.push_back(c);
  }
}

}  // namespace tidymark

namespace tidymark {

char rule_character(std::string_view word) {
  if (word.empty()) return 0;
  const char c = word[0];
  if (c != '*' && c != '-' && c != '_') return 0;
  // A word may hold a tab between its runs ("_ \t_").
  for (char k : word) {
    if (k != c && k != ' ' && k != '\t') return 0;
  }
  return c;
}

}  // namespace tidymark

namespace tidymark {

bool can_open_block_at_start(std::string_view whole) {
  if (!can_open_block(whole)) return false;
  // A tab kept between two words joins them into one ("-\tb"): the marker
  // is the part before it.
  const std::string_view word = whole.substr(0, whole.find_first_of(" \t"));
  // Runs of "=", "-", "*" or "_" open nothing on a paragraph's first line
  // unless the whole line is such a run, which the layout never leaves
  // alone; a single "-" or "*" is a list marker.
  const char c = word[0];
  if (c == '=' || c == '_') return false;
  if ((c == '-' || c == '*') && word.size() > 1) return false;
  // A fence takes any info string without a backtick; the words after a
  // literal backtick run may come from a line of the source that did not
  // begin the paragraph (after definitions), so the run is escaped whatever
  // follows it.
  return true;
}

}  // namespace tidymark
