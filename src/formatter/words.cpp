// The words of a block: text split at its white space, markup appended as
// unbreakable bytes, and the separators between words (spaces, line endings
// of the source, breaks that stay), stored as tokens over one byte buffer.
#include <algorithm>
#include <cstring>

#include "formatter/escape.h"
#include "formatter/inline.h"
#include "parser/byte_set.h"

namespace tidymark {

namespace {

// How much the buffer of a block's words grows at a time: a page, more than
// most paragraphs hold.
constexpr size_t kWordBufferStep = size_t{4} << 10;
// A large block's word buffer is reserved this part larger than its
// events' bytes, for the escapes the rewriting adds.
constexpr size_t kWordBufferSlack = 16;

// is_word_space as a table, for the scan over every byte of text.
constexpr ByteSet kWordSpace(" \t\n\r\f");

// A block of at least this many events has its words counted before they
// are collected (see reserve_tokens); smaller blocks grow the list as they
// go, within memory kept from the blocks before them.
constexpr size_t kCountedTokensFrom = size_t{64} << 10;

// Returns the position of the first word space in p[i, n), or n. Eight
// bytes are looked at together: every word space is below 0x21, so a block
// with no byte below that holds none, and on a little-endian machine the
// lowest flagged byte is the first such byte.
size_t word_end(const char* p, size_t i, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr uint64_t kFirstNonSpace = 0x21;
  while (i + sizeof(uint64_t) <= n) {
    uint64_t x;
    std::memcpy(&x, p + i, sizeof x);
    // The "has less" test: a byte's high bit is set when it is below
    // kFirstNonSpace; only bytes after a set one can be flagged wrongly.
    const uint64_t low = (x - kOnes * kFirstNonSpace) & ~x & kHighBits;
    if (low == 0) {
      i += sizeof(uint64_t);
      continue;
    }
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const size_t k = i + (static_cast<size_t>(__builtin_ctzll(low)) >> 3);
    if (kWordSpace[static_cast<unsigned char>(p[k])]) return k;
    i = k + 1;  // a control character other than white space
#else
    break;
#endif
  }
  while (i < n && !kWordSpace[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

}  // namespace

void InlineWriter::reserve_tokens(const Document& doc, size_t begin,
                                  size_t end) {
  // A growing vector holds its old and its new storage at once when it
  // moves: for a paragraph of millions of words that is the peak of the
  // whole call. A large block reserves instead about as many tokens as it
  // will hold: a word begins where text or markup follows white space, a
  // line ending or the block's start. (Rewritten markup may make a few
  // more, and the list grows for them as usual.) The word buffer likewise
  // takes about the bytes of the events' text and markup, which it copies
  // or writes anew, and a little more for escapes.
  if (end - begin < kCountedTokensFrom) return;
  size_t count = 0;
  size_t bytes = 0;
  bool gap = true;
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc.events[i];
    if (!is_line_break(e)) bytes += e.length;
    if (e.type == EventType::Text && e.text() == TextKind::Normal) {
      const char* p = source_.data() + e.offset;
      for (uint32_t k = 0; k < e.length; ++k) {
        const bool space = kWordSpace[static_cast<unsigned char>(p[k])];
        count += gap && !space;
        gap = space;
      }
    } else if (is_line_break(e)) {
      count += e.text() == TextKind::HardBreak;
      gap = true;
    } else {
      count += gap;
      gap = false;
    }
    gap |= e.soft_break_after;
  }
  tokens_.reserve(count);
  buf_.reserve(bytes + bytes / kWordBufferSlack);
}

void InlineWriter::release_large_words() {
  if (tokens_.capacity() < kCountedTokensFrom) return;
  std::vector<Token>().swap(tokens_);
  std::vector<Aside>().swap(long_sizes_);
  std::vector<Aside>().swap(part_literals_);
  std::string().swap(buf_);
  bytes_ = std::string_view();
  aliased_ = false;
  std::vector<uint8_t>().swap(keeps_soft_);
  std::vector<uint8_t>().swap(markers_);
}

void InlineWriter::add_text(std::string_view text) {
  current_text_ = text;
  const bool keep_leading = keep_leading_space_;
  keep_leading_space_ = false;
  // A literal bracket inside link text can pair anew once the link's end
  // is rewritten ("[[](]( ))" would hold a link to "]()"): it is escaped
  // when the block does not parse back otherwise (see build). Escaped
  // always, brackets could turn a label into a valid one ("[[]`]:`]()").
  escape_brackets_ =
      all_brackets_ && text.find_first_of("[]") != std::string_view::npos;
  if ((escape_stars_ && text.find('*') != std::string_view::npos) ||
      (escape_openers_ && text.find('<') != std::string_view::npos) ||
      escape_brackets_) {
    size_t i = 0;
    while (i < text.size()) {
      if (is_word_space(text[i])) {
        size_t j = i;
        bool tab = false;
        while (j < text.size() && is_word_space(text[j])) {
          tab |= text[j] == '\t' || text[j] == '\f';
          ++j;
        }
        if ((tab || raw_code_) &&
            (keeps_white_space() || (keep_leading && i == 0))) {
          // A tab after a word stays as written, as below.
          add_bytes(text.substr(i, j - i), true);
          text_backslash_open_ = false;
        } else {
          add_separator(TokenKind::Space);
        }
        i = j;
        continue;
      }
      size_t j = i;
      while (j < text.size() && !is_word_space(text[j])) ++j;
      add_text_word(text.substr(i, j - i));
      i = j;
    }
    return;
  }
  // The common case: the text is copied once and its words are slices of
  // the copy (the white space between them is never written). The first
  // text of a block is not copied until more follows: a block of one text
  // event, up to one word of many megabytes, is written from the source.
  const size_t base = bytes().size();
  if (base == 0 && !aliased_) {
    bytes_ = text;
    aliased_ = true;
  } else {
    append_buf(text);
  }
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (kWordSpace[static_cast<unsigned char>(p[i])]) {
      // Most gaps are one space: the loop is for longer ones.
      size_t j = i + 1;
      bool tab = p[i] == '\t' || p[i] == '\f';
      while (j < n && kWordSpace[static_cast<unsigned char>(p[j])]) {
        tab |= p[j] == '\t' || p[j] == '\f';
        ++j;
      }
      if ((tab || raw_code_) &&
          (keeps_white_space() || (keep_leading && i == 0))) {
        // Link syntax reads a tab or a form feed differently from a space
        // or a line end (as commonmark.js does, which takes spaces and one
        // line ending only): after a word, white space holding one stays
        // as written. So does all white space inside a raw code element
        // (see build_tokens).
        if (!word_open_) start_word(static_cast<uint32_t>(base + i), true);
        extend_word(tokens_.back(), static_cast<uint32_t>(base + j), true);
        // A backslash before it escapes nothing now.
        text_backslash_open_ = false;
        tokens_.back().flags &= static_cast<uint8_t>(~kOpenBackslash);
        i = j;
        continue;
      }
      // add_separator(Space), spelled out for the hot loop.
      word_open_ = false;
      text_backslash_open_ = false;
      if (!tokens_.empty() && tokens_.back().kind == TokenKind::Word &&
          pending_gap_ != TokenKind::SoftBreak) {
        pending_gap_ = TokenKind::Space;
      }
      i = j;
      continue;
    }
    const size_t j = word_end(p, i, n);
    const uint32_t end = static_cast<uint32_t>(base + j);
    if (!word_open_) {
      // A new word of literal text: start_word and extend_word at once.
      uint8_t flags = kEscapable;
      if (pending_gap_ == TokenKind::Space) flags |= kGapSpace;
      if (pending_gap_ == TokenKind::SoftBreak) flags |= kGapSoft;
      pending_gap_ = TokenKind::Word;
      const uint32_t at = static_cast<uint32_t>(base + i);
      push_token(
          at, end,
          static_cast<uint16_t>(std::min<uint32_t>(end - at, kMaxLiteral)),
          TokenKind::Word, flags);
      word_open_ = true;
    } else {
      extend_word(tokens_.back(), end, true);
    }
    html_open_ = false;
    text_backslash_open_ =
        p[j - 1] == '\\' && ends_in_open_backslash(text.substr(i, j - i));
    if (text_backslash_open_) {
      tokens_.back().flags |= kOpenBackslash;
    } else {
      tokens_.back().flags &= static_cast<uint8_t>(~kOpenBackslash);
    }
    i = j;
  }
}

bool InlineWriter::keeps_white_space() const {
  // After a word, wherever the text event ends: the answer must not depend
  // on where text events split, which differs once the output is read
  // again (a line ending written as a space joins two events' text).
  return word_open_;
}

void InlineWriter::add_text_word(std::string_view w) {
  if ((!escape_stars_ || w.find('*') == std::string_view::npos) &&
      (!escape_openers_ ||
       w.find('<') == std::string_view::npos) &&
      (!escape_brackets_ || w.find_first_of("[]") == std::string_view::npos)) {
    add_bytes(w, true);
  } else {
    std::string& out = code_;
    out.clear();
    bool escaped = text_backslash_open_ && word_open_;
    // A URL or "www." autolink literal runs on to white space or a "<",
    // and GitHub's renderer then trims what it ends in of "?!.,:*_~'\"",
    // which stays text: in the word, up to the first "<", the text after
    // a literal is such a tail, and a backslash written there would join
    // the literal ("http://m\<f[](<>)" links "http://m\", "http://c.\*."
    // "http://c.\"). So the tail's "*" and the "<" that ends it stay bare;
    // what they pair with or open then is for the parse-back check and
    // the block's verification to see.
    bool literal_tail = word_open_ && literal_token_ == tokens_.size() - 1 &&
                        bytes().substr(literal_end_).find('<') ==
                            std::string_view::npos;
    for (const char& c : w) {
      if (escaped) {
        out.push_back(c);
        escaped = false;
        continue;
      }
      const bool in_tail = literal_tail;
      if (c == '<') literal_tail = false;
      if (c == '\\') {
        escaped = true;
      } else if (!in_tail && ((c == '*' && escape_stars_) ||
                              (c == '<' && escape_openers_ &&
                               opens_raw_html(&c)) ||
                              ((c == '[' || c == ']') && escape_brackets_))) {
        out.push_back('\\');
      }
      out.push_back(c);
    }
    add_bytes(out, true);
  }
  text_backslash_open_ = ends_in_open_backslash(w);
  if (text_backslash_open_) tokens_.back().flags |= kOpenBackslash;
}

InlineWriter::Token& InlineWriter::start_word(uint32_t at, bool literal) {
  uint8_t flags = literal ? kEscapable : 0;
  if (pending_gap_ == TokenKind::Space) flags |= kGapSpace;
  if (pending_gap_ == TokenKind::SoftBreak) flags |= kGapSoft;
  pending_gap_ = TokenKind::Word;
  Token& token = push_token(at, at, 0, TokenKind::Word, flags);
  word_open_ = true;
  return token;
}

void InlineWriter::extend_word_aside(Token& t, uint32_t size, bool literal) {
  const uint32_t before = literal_of(t);
  set_last(size, literal && before == size_of(t)
                     ? std::min<uint32_t>(size, kMaxLiteral)
                     : before);
}

uint32_t InlineWriter::aside(const std::vector<Aside>& values,
                             const Token& token) const {
  const size_t index = static_cast<size_t>(&token - tokens_.data());
  if (values.back().token == index) return values.back().value;
  const auto at = std::lower_bound(
      values.begin(), values.end(), index,
      [](const Aside& a, size_t i) { return a.token < i; });
  return at->value;
}

void InlineWriter::keep_aside(std::vector<Aside>& values, uint32_t index,
                              bool keep, uint32_t value) {
  const bool has = !values.empty() && values.back().token == index;
  if (!keep) {
    if (has) values.pop_back();
  } else if (has) {
    values.back().value = value;
  } else {
    values.push_back(Aside{index, value});
  }
}

void InlineWriter::set_last(uint32_t size, uint32_t literal) {
  Token& t = tokens_.back();
  const auto index = static_cast<uint32_t>(tokens_.size() - 1);
  const bool long_size = size >= kLongSize;
  keep_aside(long_sizes_, index, long_size, size);
  t.size = static_cast<uint16_t>(long_size ? kLongSize : size);
  t.literal = literal == size ? Literal::All
              : literal == 0  ? Literal::None
                              : Literal::Part;
  keep_aside(part_literals_, index, t.literal == Literal::Part, literal);
}

void InlineWriter::make_room(size_t count) {
  const size_t used = bytes_.size();
  if (buf_.size() < used + count) {
    // Sizing fills the new bytes with zeros: a step at a time, no more
    // memory is touched than the words need (the string still doubles its
    // capacity when it must move).
    buf_.resize(used + std::max(count, kWordBufferStep));
  }
  if (aliased_) {
    // The source text the tokens indexed becomes the start of buf_.
    if (used != 0) std::memcpy(buf_.data(), bytes_.data(), used);
    aliased_ = false;
  }
  bytes_ = std::string_view(buf_.data(), used);
}

void InlineWriter::add_bytes(std::string_view text, bool literal) {
  if (!word_open_) start_word(static_cast<uint32_t>(bytes().size()), literal);
  append_buf(text);
  Token& t = tokens_.back();
  extend_word(t, static_cast<uint32_t>(bytes_.size()), literal);
  t.flags &= static_cast<uint8_t>(~kOpenBackslash);
  if (!literal) text_backslash_open_ = false;
  html_open_ = false;
}

void InlineWriter::add_separator(TokenKind kind) {
  if (kind == TokenKind::HtmlBreak && word_open_ && !tokens_.empty() &&
      (tokens_.back().flags & kOpenBackslash)) {
    // A line that must end after a literal backslash would end in a hard
    // break: the backslash is escaped (it stays one backslash), as part of
    // the word, so that the layout measures it.
    add_bytes("\\", true);
  }
  word_open_ = false;
  text_backslash_open_ = false;
  const bool soft = kind == TokenKind::Space || kind == TokenKind::SoftBreak;
  if (soft) {
    // White space before the first word, or after a hard break, is not
    // content; a line ending wins over spaces.
    if (tokens_.empty() || tokens_.back().kind != TokenKind::Word) return;
    if (pending_gap_ != TokenKind::SoftBreak) pending_gap_ = kind;
    return;
  }
  pending_gap_ = TokenKind::Word;  // a hard break absorbs the spaces before
  const auto at = static_cast<uint32_t>(bytes().size());
  push_token(at, at, 0, kind, 0);
  has_break_ = true;
}

void InlineWriter::add_hard_break(bool backslash) {
  // White space left before a hard break is content: the parser takes the
  // trailing spaces into a break of spaces, but not a tab before them, and
  // nothing before a backslash ("a \\" renders "a " before the break).
  const bool space_before = pending_gap_ != TokenKind::Word;
  // What is open before it matters only to a backslash break (see
  // keeps_backslash_break).
  if (backslash) scan_openers();
  add_separator(TokenKind::HardBreak);
  if (space_before) tokens_.back().flags |= kSpaceBefore;
  if (backslash) tokens_.back().flags |= kBackslashBreak;
  if (backslash && (angle_open_ || paren_depth_ > 0)) {
    tokens_.back().flags |= kAfterOpener;
  }
}

void InlineWriter::finish_tokens() {
  // Breaks and spaces after the last word are not content.
  pending_gap_ = TokenKind::Word;
  while (!tokens_.empty() && tokens_.back().kind != TokenKind::Word) {
    tokens_.pop_back();
  }
  while (!long_sizes_.empty() && long_sizes_.back().token >= tokens_.size()) {
    long_sizes_.pop_back();
  }
  while (!part_literals_.empty() &&
         part_literals_.back().token >= tokens_.size()) {
    part_literals_.pop_back();
  }
  // A ">" that begins a line after a break that stays may close an angle
  // destination: scan_openers marks it so (the layout would escape it).
  for (size_t i = 1; has_break_ && i < tokens_.size(); ++i) {
    if (tokens_[i].kind == TokenKind::Word &&
        tokens_[i - 1].kind != TokenKind::Word &&
        bytes()[tokens_[i].begin] == '>') {
      scan_openers();
      break;
    }
  }
}

}  // namespace tidymark
