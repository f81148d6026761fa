// The output scanner: what the words written so far leave open once read
// as Markdown (raw HTML, an autolink, an angle destination, a link end, a
// "(" or "<" before a backslash break), and whether a "<" of text opens
// raw HTML. Flattening asks it before it settles a spelling.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formatter/escape.h"
#include "formatter/inline.h"
#include "parser/byte_set.h"

namespace tidymark {

namespace {

// The bytes scan_openers looks at.
constexpr ByteSet kOpenerByte("<>()'\"");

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
    const uint32_t begin = t.begin;
    const uint32_t end = end_of(t);
    if (t.kind != TokenKind::Word) {
      scan_previous_ = 0;
      scan_before_ = 0;
      continue;
    }
    if (!scan_in_token_) {
      scan_in_token_ = true;
      scan_pos_ = std::max<size_t>(scan_pos_, begin);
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
    for (size_t pos = from; pos < end; ++pos) {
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
          if (dest_open_ && pos == begin && scan_token_ > 0 &&
              tokens_[scan_token_ - 1].kind != TokenKind::Word) {
            // It begins a line after a break that stays; escaped there, it
            // would leave the destination open (see write_line_start).
            tokens_[scan_token_].flags |= kClosesDestination;
          }
          if (!escaped_at(b, begin, pos)) dest_open_ = false;
          break;
        case '\'':
        case '"':
          // https://spec.commonmark.org/0.31.2/#attribute-value: after "="
          // and optional white space a quote opens a value that runs to the
          // same quote, ">" and line endings included. Escapes do not count
          // in raw HTML.
          if (tag_quote_ != 0) {
            if (c == static_cast<unsigned char>(tag_quote_)) tag_quote_ = 0;
          } else if (angle_open_ && follows_equals(b, begin, pos)) {
            tag_quote_ = static_cast<char>(c);
          }
          break;
        case '(':
        default:  // ')'
          // Parentheses count for link destinations, where a backslash
          // escapes them ("[](\)" leaves one open).
          if (escaped_at(b, begin, pos)) break;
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
      size_t last = end;
      while (last > from && is_tag_blank(b[last - 1])) --last;
      if (last > from) scan_equals_ = b[last - 1] == '=';
    }
    if (end >= from + 2) {
      scan_before_ = b[end - 2];
      scan_previous_ = b[end - 1];
    } else if (end == from + 1) {
      scan_before_ = scan_previous_;
      scan_previous_ = b[end - 1];
    }
    scan_pos_ = std::max<size_t>(scan_pos_, end);
    // The last word may still grow.
    if (scan_token_ + 1 == tokens_.size()) break;
    scan_in_token_ = false;
  }
}

bool InlineWriter::opens_raw_html(const char* at) const {
  // https://spec.commonmark.org/0.31.2/#raw-html: tags, comments,
  // declarations, processing instructions and CDATA all begin with "<" and
  // one of these. Past the text event the source's next byte is looked at
  // (what follows there is written as it stands, or as white space).
  const char* end = current_text_.data() + current_text_.size();
  const size_t after = static_cast<size_t>(end - source_.data());
  const unsigned char next = at + 1 < end ? static_cast<unsigned char>(at[1])
                             : after < source_.size()
                                 ? static_cast<unsigned char>(source_[after])
                                 : 0;
  return std::isalpha(next) || next == '!' || next == '?' || next == '/';
}

bool InlineWriter::inside_open_link() const {
  // Neither a plain destination nor an autolink holds white space, so only
  // the word being written can be inside one, opened in it or, for a
  // destination, just after white space that follows "](". (After "](<"
  // the line endings that must stay do that work.)
  const std::string_view w =
      word_open_ ? word(tokens_.back()) : std::string_view();
  const size_t angle = w.rfind('<');
  if (angle != std::string_view::npos &&
      w.find('>', angle) == std::string_view::npos) {
    return true;
  }
  size_t from = w.rfind("](");
  if (from != std::string_view::npos) {
    from += 2;
  } else {
    // A line ending may stand between "](" and the destination: a break
    // that stays is skipped.
    size_t before = tokens_.size() - (word_open_ ? 1 : 0);
    while (before > 0 && tokens_[before - 1].kind != TokenKind::Word) --before;
    if (before == 0) return false;
    const std::string_view previous = word(tokens_[before - 1]);
    if (previous.size() < 2 || previous.substr(previous.size() - 2) != "](") {
      return false;
    }
    from = 0;
  }
  // https://spec.commonmark.org/0.31.2/#link-destination: parentheses
  // nest, escaped ones aside; the destination is open until the "(" after
  // "]" is matched.
  size_t depth = 1;
  for (size_t i = from; i < w.size(); ++i) {
    if (w[i] == '\\') {
      ++i;
    } else if (w[i] == '(') {
      ++depth;
    } else if (w[i] == ')' && --depth == 0) {
      return false;
    }
  }
  return true;
}

bool InlineWriter::leaves_angle_destination_open(std::string_view s) {
  // After the last ">", a "<" that follows "](" with spaces and at most one
  // line ending between them (what link syntax takes there) opens one.
  const size_t close = s.rfind('>');
  const size_t from = close == std::string_view::npos ? 0 : close + 1;
  for (size_t angle = s.find('<', from); angle != std::string_view::npos;
       angle = s.find('<', angle + 1)) {
    size_t p = angle;
    bool line_end = false;
    while (p > 0 && (s[p - 1] == ' ' || (s[p - 1] == '\n' && !line_end))) {
      line_end |= s[p - 1] == '\n';
      --p;
    }
    if (p >= 2 && s[p - 1] == '(' && s[p - 2] == ']') return true;
  }
  return false;
}

}  // namespace tidymark
