// What a block's words could open once written: raw HTML on both sides of
// a piece, an angle destination left open, unclosed "<" and "(" before
// backslash breaks, text that would read as a link reference definition or
// a block start at the paragraph's first line. Flattening (inline.cpp)
// asks these before it settles a spelling.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formatter/escape.h"
#include "formatter/inline.h"

namespace tidymark {

namespace {

// The bytes scan_openers looks at.
struct OpenerByteTable {
  bool entries[256] = {};
  constexpr OpenerByteTable() {
    for (char c : {'<', '>', '(', ')', '\'', '"'}) {
      entries[static_cast<unsigned char>(c)] = true;
    }
  }
  constexpr bool operator[](unsigned char c) const { return entries[c]; }
};
constexpr OpenerByteTable kOpenerByte;

// Whether the byte at pos is backslash-escaped: an odd run of backslashes
// stands before it within its word (from begin on).
bool escaped_at(const char* b, size_t begin, size_t pos) {
  return ends_in_open_backslash(std::string_view(b + begin, pos - begin));
}

// Spaces and tabs a word can keep between its bytes (see add_text).
bool is_tag_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool InlineWriter::follows_equals(const char* b, size_t begin,
                                  size_t pos) const {
  while (pos > begin && is_tag_blank(b[pos - 1])) --pos;
  return pos > begin ? b[pos - 1] == '=' : scan_equals_;
}

bool InlineWriter::html_on_both_sides(const Document& doc, size_t index,
                                      size_t begin, size_t end) {
  // Raw HTML that spans lines arrives as one piece per line ("<?a>" and
  // "b?>" of one processing instruction): the line ending between them is
  // inside it, whatever the first piece ends with.
  auto html = [&](size_t k) {
    const Event& e = doc.events[k];
    return e.type == EventType::Text && e.text() == TextKind::InlineHtml;
  };
  return index > begin && index + 1 < end && html(index - 1) && html(index + 1);
}

bool InlineWriter::link_end_may_be_open() {
  scan_openers();
  return link_parens_ > 0;
}

bool InlineWriter::dest_may_be_open() {
  // Only a "<" opens a destination: bytes without one need no scan yet
  // (memchr over them once, not byte by byte at every line ending).
  if (!dest_open_) {
    const size_t from = std::max(scan_pos_, angle_free_until_);
    const std::string_view b = bytes();
    if (from >= b.size() ||
        std::memchr(b.data() + from, '<', b.size() - from) == nullptr) {
      angle_free_until_ = b.size();
      return false;
    }
  }
  scan_openers();
  return dest_open_;
}

void InlineWriter::scan_openers() {
  // Every byte of the words is looked at once, however many breaks there
  // are; white space between words (written or not) separates "](" from
  // "<". Markup counts as text here, which errs on the side of keeping
  // breaks.
  for (; scan_token_ < tokens_.size(); ++scan_token_) {
    const Token& t = tokens_[scan_token_];
    if (t.kind != TokenKind::Word) {
      scan_previous_ = 0;
      scan_before_ = 0;
      continue;
    }
    if (!scan_in_token_) {
      scan_in_token_ = true;
      scan_pos_ = std::max<size_t>(scan_pos_, t.begin);
      // Spaces and one line ending may stand between "](" and the "<" of
      // its destination ("[]( <" and "p>)" is no link, "[]( < p>)" is);
      // what white space separates otherwise is no longer one word.
      if ((t.flags & (kGapSpace | kGapSoft)) &&
          !(scan_previous_ == '(' && scan_before_ == ']')) {
        scan_previous_ = scan_before_ = 0;
      }
    }
    // Escaped characters count too: raw HTML takes no escapes, and an
    // escape the layout adds at a line start ("\\<![CDATA[") must not
    // change the answer when the output is formatted again.
    const char* b = bytes().data();
    const size_t from = scan_pos_;
    for (size_t pos = from; pos < t.end; ++pos) {
      const unsigned char c = static_cast<unsigned char>(b[pos]);
      if (!kOpenerByte[c]) continue;
      switch (c) {
        case '<': {
          const char p1 = pos > from ? b[pos - 1] : scan_previous_;
          const char p2 = pos > from + 1    ? b[pos - 2]
                          : pos == from + 1 ? scan_previous_
                                            : scan_before_;
          angle_open_ = true;
          dest_open_ |= p1 == '(' && p2 == ']';
          break;
        }
        case '>':
          // Raw HTML takes no escapes, so any ">" ends what a "<" opened
          // there, unless it stands in a quoted attribute value; an angle
          // destination does ("[](<\>" and ")>)" joined is a link whose
          // destination holds the ">").
          if (tag_quote_ == 0) angle_open_ = false;
          if (dest_open_ && pos == t.begin && scan_token_ > 0 &&
              tokens_[scan_token_ - 1].kind != TokenKind::Word) {
            // It begins a line after a break that stays; escaped there, it
            // would leave the destination open (see write_line_start).
            tokens_[scan_token_].flags |= kClosesDestination;
          }
          if (!escaped_at(b, t.begin, pos)) dest_open_ = false;
          break;
        case '\'':
        case '"':
          // https://spec.commonmark.org/0.31.2/#attribute-value: after "="
          // and optional white space a quote opens a value that runs to the
          // same quote, ">" and line endings included. Escapes do not count
          // in raw HTML.
          if (tag_quote_ != 0) {
            if (c == static_cast<unsigned char>(tag_quote_)) tag_quote_ = 0;
          } else if (angle_open_ && follows_equals(b, t.begin, pos)) {
            tag_quote_ = static_cast<char>(c);
          }
          break;
        case '(':
        default:  // ')'
          // Parentheses count for link destinations, where a backslash
          // escapes them ("[](\)" leaves one open).
          if (escaped_at(b, t.begin, pos)) break;
          if (c == '(') {
            ++paren_depth_;
            // The "(" of a link end, and those nested in it.
            const char p1 = pos > from ? b[pos - 1] : scan_previous_;
            if (link_parens_ > 0 || p1 == ']') ++link_parens_;
          } else {
            if (paren_depth_ > 0) --paren_depth_;
            if (link_parens_ > 0) --link_parens_;
          }
          break;
      }
    }
    // Whether the word ends in "=" before any white space it keeps (a
    // quote in the next word may open an attribute value).
    {
      size_t last = t.end;
      while (last > from && is_tag_blank(b[last - 1])) --last;
      if (last > from) scan_equals_ = b[last - 1] == '=';
    }
    if (t.end >= from + 2) {
      scan_before_ = b[t.end - 2];
      scan_previous_ = b[t.end - 1];
    } else if (t.end == from + 1) {
      scan_before_ = scan_previous_;
      scan_previous_ = b[t.end - 1];
    }
    scan_pos_ = std::max<size_t>(scan_pos_, t.end);
    // The last word may still grow.
    if (scan_token_ + 1 == tokens_.size()) break;
    scan_in_token_ = false;
  }
}

bool InlineWriter::find_angle_risk(const Document& doc, size_t begin,
                                   size_t end) const {
  // A link end is written anew: "( )" loses its space, a reference becomes
  // "(dest)". An autolink or a tag with an unquoted attribute value (neither
  // holds white space or "<") that a "<" in text opens before it could then
  // run through it to a ">" after it ("[<a b=c]( )>" holds no tag,
  // "[<a b=c]()>" does). Whether a "<" before a link end waits for a ">"
  // after it is found here; such a block escapes the "<" that could open
  // raw HTML (see add_text_word).
  bool open = false;     // a "<" waits for its ">"
  bool crossed = false;  // and a link end lies after it
  // Any "<" after the last ">", escaped or not: an autolink after one is
  // written as in the source (see add_autolink), "<" and ">" included.
  bool angle = false;
  int link_depth = 0;
  const std::vector<Event>& events = doc.events;
  for (size_t k = begin; k < end; ++k) {
    const Event& e = events[k];
    if ((e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) &&
        (e.span() == SpanKind::Link || e.span() == SpanKind::Image)) {
      const LinkKind kind = doc.links[e.data].kind;
      if (kind == LinkKind::Uri || kind == LinkKind::Email) {
        const bool as_source = angle || link_depth > 0 ||
                               (e.offset > 0 && source_[e.offset - 1] == '!');
        if (as_source) {
          // Its "<" ends what an earlier one opened, its ">" closes it.
          open = crossed = angle = false;
        } else {
          crossed = open;
        }
        while (k + 1 < end && !(events[k + 1].type == EventType::LeaveSpan &&
                                events[k + 1].span() == SpanKind::Link)) {
          ++k;
        }
        ++k;
        continue;
      }
      if (e.type == EventType::EnterSpan) {
        link_depth += e.span() == SpanKind::Link;
      } else {
        link_depth -= e.span() == SpanKind::Link && link_depth > 0;
        crossed = open;
      }
      continue;
    }
    if (e.type != EventType::Text ||
        (e.text() != TextKind::Normal && e.text() != TextKind::Code &&
         e.text() != TextKind::InlineHtml)) {
      continue;
    }
    const std::string_view text = source_.substr(e.offset, e.length);
    if (e.text() != TextKind::Normal) {
      const size_t last_open = text.rfind('<');
      const size_t last_close = text.rfind('>');
      if (last_close != std::string_view::npos) {
        if (crossed) return true;
        open = false;
      }
      if (last_open != std::string_view::npos ||
          last_close != std::string_view::npos) {
        angle = last_close == std::string_view::npos ||
                (last_open != std::string_view::npos && last_open > last_close);
      }
      continue;
    }
    // Most text holds neither: two memchr calls spare the loop over it.
    if (std::memchr(text.data(), '<', text.size()) == nullptr &&
        std::memchr(text.data(), '>', text.size()) == nullptr) {
      continue;
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size() && text[i + 1] == '>') {
        // Neither an autolink nor a tag's unquoted value takes escapes, so
        // an escaped ">" closes them as a plain one does (and the layout
        // escapes a ">" that begins a line).
        if (crossed) return true;
        open = angle = false;
        ++i;
      } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '<') {
        // Nor do they hold a "<", escaped or not: an earlier "<" cannot
        // reach past it (the layout escapes a "<" that begins a line).
        angle = true;
        open = crossed = false;
        ++i;
      } else if (c == '\\') {
        ++i;
      } else if (c == '>') {
        if (crossed) return true;
        open = angle = false;
      } else if (c == '<') {
        angle = true;
        const size_t after = e.offset + i + 1;
        const unsigned char next =
            after < source_.size() ? static_cast<unsigned char>(source_[after])
                                   : 0;
        if (std::isalpha(next) || next == '!' || next == '?' || next == '/') {
          open = true;
          crossed = false;
        }
      }
    }
  }
  return false;
}

bool InlineWriter::holds_label_end(const Document& doc, size_t begin,
                                   size_t end) const {
  // "]:" in text (possibly split between two text events) could close a
  // definition's label. Code spans and raw HTML count: a definition is read
  // from the lines before any inline syntax.
  // A "]" after an odd number of backslashes is escaped (in code too: the
  // definition is read before code spans are); one at the start of a text
  // event counts as not escaped.
  auto unescaped = [](std::string_view text, size_t at) {
    size_t slashes = 0;
    while (slashes < at && text[at - 1 - slashes] == '\\') ++slashes;
    return slashes % 2 == 0;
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
    previous_closes = text.back() == ']' && unescaped(text, text.size() - 1);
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
  // before those backticks makes the line a fence to it.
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
  block_start_ =
      markup && ((alone_tag && tag_break_ == 0) ||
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

}  // namespace tidymark
