// The inline parser: CommonMark 0.31.2 inline structure over the content
// lines of one paragraph or heading.
// https://spec.commonmark.org/0.31.2/#inlines
//
// One left-to-right pass turns the text into a doubly linked list of nodes
// (text, delimiter runs, brackets, code spans, raw HTML, autolinks, breaks),
// with the delimiter and bracket stacks of the CommonMark algorithm
// (https://spec.commonmark.org/0.31.2/#phase-2-inline-structure). Matched
// emphasis and links insert enter/leave nodes into the list, which is then
// walked once to append the events; nothing recurses.
#include <algorithm>
#include <array>
#include <cstring>

#include "parser/byte_block.h"
#include "parser/gfm_scanners.h"
#include "parser/inline_parser.h"
#include "parser/unicode_tables.h"

namespace tidymark {
namespace inline_parser {
namespace {

using inline_scan::kNoMatch;

// Event flags are 16 bits; a longer backtick string reports this length
// (the content range still tells the exact one).
constexpr uint32_t kMaxFlagValue = 0xFFFF;



constexpr std::array<bool, 256> make_special_table(bool gfm) {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\n', '\\', '`', '*', '_', '[', ']', '!', '<'}) {
    t[c] = true;
  }
  // GFM: strikethrough, and where "www." and "://" autolink literals are
  // looked for.
  if (gfm) {
    for (unsigned char c : {'~', 'w', ':'}) t[c] = true;
  }
  return t;
}

// The first code point that UTF-16 writes as a surrogate pair.
constexpr uint32_t kFirstAstral = 0x10000;

// The bytes at which plain text stops; everything else is copied through.
constexpr std::array<bool, 256> kSpecial = make_special_table(false);
constexpr std::array<bool, 256> kSpecialGfm = make_special_table(true);

// Flanking follows commonmark.js, the reference by which a formatted
// document is judged: it looks at one UTF-16 unit on each side, so a
// character outside the Basic Multilingual Plane (an emoji) is neither
// punctuation nor white space, and white space is JavaScript's \s.
bool is_punctuation(uint32_t cp) {
  if (cp < 0x80) {
    return inline_scan::is_ascii_punct(static_cast<unsigned char>(cp));
  }
  return cp < kFirstAstral && is_unicode_punctuation(cp);
}

bool is_whitespace(uint32_t cp) { return inline_scan::is_js_space(cp); }

// Plain text is skipped a block of bytes at a time while no byte of the
// block may be special. The test may say yes for a byte that is not special
// ("^" beside the brackets); the byte loop after it decides.
constexpr uint32_t kSkipBlock = byte_block::kSize;
static_assert(kSkipBlock <= inline_scan::kReadAhead,
              "a block read at the end of the text stays readable");

// Returns the offset in p[0, kSkipBlock) of the first byte that may be
// special, or kSkipBlock when there is none.
template <bool kGfm>
uint32_t first_candidate(const char* p) {
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  const Block v = byte_block::load(p);
  // "[", "\\", "]", "^", "_" and "`" are the six bytes from 0x5B.
  Block hit = (Block)((v == '\n') | (v == '!') | (v == '*') | (v == '<') |
                      ((Block)(v - '[') < 6));
  if (kGfm) {
    // A "w" matters only where "www." begins (the caller leaves three
    // bytes more readable), and "w" is common in text.
    const Block www = (Block)((v == 'w') & (byte_block::load(p + 1) == 'w') &
                              (byte_block::load(p + 2) == 'w') &
                              (byte_block::load(p + 3) == '.'));
    hit |= (Block)((v == '~') | (v == ':') | www);
  }
  return byte_block::first_set_lane(hit);
#else
  (void)p;
  return 0;
#endif
}

// What cmark-gfm takes for white space before "www.": a space, tab, line
// feed or carriage return (not a vertical tab or form feed).
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void Parser::run(std::string_view source, const LineSpan* lines, size_t count,
                 const ReferenceMap& refs, Document& doc,
                 const GfmInlines* gfm, size_t grow_to,
                 size_t piece_nodes) {
  grow_to_ = grow_to;
  piece_nodes_ = piece_nodes;
  refs_ = &refs;
  gfm_ = gfm;
  doc_ = &doc;
  text_.reset(source, lines, count);
  line_count_ = count;
  lines_ = lines;
  pads_ = nullptr;
  if (gfm != nullptr && gfm->pads != nullptr &&
      std::any_of(gfm->pads, gfm->pads + count,
                  [](uint8_t pad) { return pad != 0; })) {
    pads_ = gfm->pads;
  }
  s_ = text_.data();
  begin_ = text_.begin();
  end_ = text_.end();
  // Trailing spaces and tabs of the last line are not content.
  while (end_ > begin_ && (s_[end_ - 1] == ' ' || s_[end_ - 1] == '\t')) {
    --end_;
  }
  nodes_.clear();
  tail_ = -1;
  links_.clear();
  link_base_ = static_cast<uint32_t>(doc.links.size());
  delims_.clear();
  brackets_.clear();
  bracket_seq_ = 0;
  link_floor_ = 0;
  last_delim_ = -1;
  backticks_indexed_ = false;
  backtick_search_ = 0;
  gfm_scanned_to_end_ = false;
  marks_counted_ = false;
  footnote_text_bytes_ = 0;
  gfm_last_run_.fill(0);
  html_memo_ = inline_scan::HtmlMemo();
  fill_openers_bottom(paragraph_bottom_, 0);
  match_from_ = 0;
  emitted_to_ = begin_;
  flush_at_ = piece_nodes_;
  first_event_ = doc.events.size();
  break_line_ = 0;
  next_break_ = line_count_ > 1 ? text_.line_end(0) : UINT32_MAX;
  if (gfm_ != nullptr) {
    scan<true>();
  } else {
    scan<false>();
  }
  match_emphasis(0, match_from_, paragraph_bottom_);
  drop_delimiters(0);
  // The stacks are done with: a large paragraph's go before its events are
  // made, which are what its parse holds most of at the end.
  inline_scan::release_if_large(delims_);
  inline_scan::release_if_large(brackets_);
  emit(end_);
  text_.trim();
  inline_scan::release_if_large(nodes_);
  inline_scan::release_if_large(links_);
  inline_scan::release_if_large(runs_);
  inline_scan::release_if_large(bucket_start_);
  inline_scan::release_if_large(bucket_cursor_);
  inline_scan::release_if_large(bucket_fill_);
  inline_scan::release_if_large(run_starts_);
  inline_scan::release_if_large(newlines_before_);
  inline_scan::release_if_large(decodes_before_);
}

template <bool kGfm>
void Parser::scan() {
  constexpr const std::array<bool, 256>& special =
      kGfm ? kSpecialGfm : kSpecial;
  uint32_t pos = begin_;
  text_start_ = pos;
  line_start_ = pos;
  line_pad_ = 0;
  // Blocks may reach past the end, whose bytes are readable and ignored:
  // most paragraphs are short, and their last bytes need no byte loop.
  // The GFM block test reads three bytes past the block ("www.").
  constexpr size_t kBlockReach = kGfm ? kSkipBlock + 3 : kSkipBlock;
  const size_t readable = text_.readable_end();
  while (pos < end_) {
    while (readable - pos >= kBlockReach) {
      const uint32_t skip = first_candidate<kGfm>(s_ + pos);
      pos += skip;
      if (skip < kSkipBlock) break;
    }
    if (pos >= end_) break;
    if (!special[static_cast<unsigned char>(s_[pos])]) {
      // A byte the block test takes for special in vain ("^"), or the
      // bytes before the end of the source, a block test away from it.
      ++pos;
      continue;
    }
    switch (s_[pos]) {
      case '\n':
        pos = handle_newline(pos);
        break;
      case '\\':
        pos = handle_backslash(pos);
        break;
      case '`':
        pos = handle_backticks(pos);
        break;
      case '*':
      case '_':
        pos = handle_delimiters(pos);
        break;
      case '[':
        push_bracket(pos, false);
        pos += 1;
        text_start_ = pos;
        break;
      case '!':
        // cmark-gfm opens no image at "![^": the "!" is text and the "["
        // opens a link (or a footnote reference).
        if (pos + 1 < end_ && s_[pos + 1] == '[' &&
            !(kGfm && pos + 2 < end_ && s_[pos + 2] == '^')) {
          push_bracket(pos, true);
          pos += 2;
          text_start_ = pos;
        } else {
          pos += 1;
        }
        break;
      case ']':
        pos = handle_close_bracket(pos);
        break;
      case '<':
        pos = handle_angle(pos);
        break;
      case '~':
        pos = kGfm ? handle_delimiters(pos) : pos + 1;
        break;
      case 'w':
        pos = kGfm ? handle_www(pos) : pos + 1;
        break;
      case ':':
        pos = kGfm ? handle_url(pos) : pos + 1;
        break;
      default:
        pos += 1;
        break;
    }
  }
}

// https://github.github.com/gfm/#autolinks-extension-: cmark-gfm looks for
// autolink literals only outside brackets that are still open, and for
// "www." only at the start, after white space or after "*", "_", "~", "(".
//
// "Outside brackets" as cmark-gfm 0.29 keeps it: no "[" may be open, inert
// ones included, but a "![" opened before the last link was made no longer
// counts ("![a [b](c) http://d" links "http://d", "![a http://d" does not).
bool Parser::literal_allowed() const {
  if (brackets_.empty()) return true;
  const Bracket& top = brackets_.back();
  return !top.link_at_or_below && top.image_at_or_below <= link_floor_;
}

uint32_t Parser::handle_www(uint32_t pos) {
  if (!literal_allowed()) return pos + 1;
  if (pos > begin_) {
    const char before = s_[pos - 1];
    if (!is_c_space(before) && before != '*' && before != '_' &&
        before != '~' && before != '(') {
      return pos + 1;
    }
  }
  const uint32_t end = gfm_scan::scan_www_literal(s_, pos, end_);
  if (end == 0) return pos + 1;
  LinkDetail link;
  link.kind = LinkKind::WwwLiteral;
  link.dest = text_.spelling(pos, end, *doc_);
  const int32_t n = add_node(NodeType::LiteralLink, pos, end);
  nodes_[n].data = add_link(link);
  text_start_ = end;
  return end;
}

uint32_t Parser::handle_url(uint32_t pos) {
  if (!literal_allowed()) return pos + 1;
  uint32_t start = pos;
  const uint32_t end =
      gfm_scan::scan_url_literal(s_, pos, end_, text_start_, &start);
  if (end == 0) return pos + 1;
  LinkDetail link;
  link.kind = LinkKind::UrlLiteral;
  link.dest = text_.spelling(start, end, *doc_);
  const int32_t n = add_node(NodeType::LiteralLink, start, end);
  nodes_[n].data = add_link(link);
  text_start_ = end;
  return end;
}

int32_t Parser::add_node(NodeType type, uint32_t from, uint32_t to) {
  const int32_t index = static_cast<int32_t>(nodes_.size());
  if (tail_ >= 0) nodes_[tail_].next = index;
  // Written in place, not copied from a temporary (see emit_event).
  Node& n = nodes_.emplace_back();
  n.type = type;
  n.from = from;
  n.to = to;
  n.prev = tail_;
  tail_ = index;
  return index;
}

uint32_t Parser::handle_newline(uint32_t pos) {
  // https://spec.commonmark.org/0.31.2/#hard-line-breaks: two or more
  // spaces before the line ending make a hard break; other trailing spaces
  // are dropped. Only spaces: a tab before them stays text, as in
  // commonmark.js (the last line loses its tabs too, as a paragraph does).
  // The break's node covers the dropped spaces and the line ending, so that
  // they are not text; data is where its event ends.
  uint32_t trimmed = pos;
  while (trimmed > text_start_ && s_[trimmed - 1] == ' ') --trimmed;
  bool hard =
      pos - text_start_ >= 2 && s_[pos - 1] == ' ' && s_[pos - 2] == ' ';
  // In GFM the white space that begins the next line (a lazy line keeps
  // it) is no text either.
  const uint32_t next = skip_line_start(pos + 1);
  // cmark-gfm counts the columns of a footnote reference's brackets from
  // here (the line's white space and virtual spaces included).
  if (gfm_ != nullptr) {
    line_start_ = pos + 1;
    line_pad_ = pads_ != nullptr ? pad_at_line_start(pos + 1) : 0;
  }
  // A soft break has no node: emit() finds it between the nodes, at the
  // line's end, and drops the same spaces (one node a line was most of the
  // list of a paragraph of short lines).
  if (hard) {
    int32_t n = add_node(NodeType::HardBreak, trimmed, next);
    nodes_[n].flags = ' ';
    nodes_[n].data = pos;
  }
  text_start_ = next;
  if (nodes_.size() >= flush_at_) try_flush(next);
  return next;
}

void Parser::try_flush(uint32_t pos) {
  flush_at_ = nodes_.size() + piece_nodes_;
  // A bracket open may still close over the line ending; at the end the
  // rest is made whole anyway.
  if (!brackets_.empty() || pos >= end_) return;
  // The closers so far are matched as the paragraph's one run would match
  // them: each looks only at the delimiters before it, and later closers
  // go on from here. An opener left may still be closed later.
  match_emphasis(0, match_from_, paragraph_bottom_);
  match_from_ = static_cast<int32_t>(delims_.size());
  if (last_delim_ >= 0) return;
  emit(pos);
  nodes_.clear();
  tail_ = -1;
  delims_.clear();
  match_from_ = 0;
  // No delimiter is left below: every bound may start afresh.
  fill_openers_bottom(paragraph_bottom_, 0);
  flush_at_ = piece_nodes_;
}

uint32_t Parser::skip_line_start(uint32_t pos) const {
  if (gfm_ != nullptr) {
    while (pos < end_ && (s_[pos] == ' ' || s_[pos] == '\t')) ++pos;
  }
  return pos;
}

uint32_t Parser::handle_backslash(uint32_t pos) {
  if (pos + 1 >= end_) return pos + 1;
  unsigned char c = s_[pos + 1];
  if (c == '\n') {
    uint32_t next = pos + 2;
    if (gfm_ != nullptr) {
      while (next < end_ && (s_[next] == ' ' || s_[next] == '\t')) ++next;
    }
    int32_t n = add_node(NodeType::HardBreak, pos, next);
    nodes_[n].flags = '\\';
    nodes_[n].data = pos + 1;
    text_start_ = next;
    if (nodes_.size() >= flush_at_) try_flush(next);
    return next;
  }
  // An escaped character stays in the text as written.
  return inline_scan::is_ascii_punct(c) ? pos + 2 : pos + 1;
}

uint32_t Parser::handle_backticks(uint32_t pos) {
  uint32_t run_end = pos;
  while (run_end < end_ && s_[run_end] == '`') ++run_end;
  uint32_t n = run_end - pos;
  uint32_t closer = gfm_ != nullptr ? find_backtick_closer_gfm(n, run_end)
                                     : find_backtick_closer(n, run_end);
  if (closer == kNoMatch) return run_end;
  int32_t node = add_node(NodeType::Code, pos, closer + n);
  nodes_[node].flags = static_cast<uint16_t>(std::min(n, kMaxFlagValue));
  nodes_[node].data = n;
  text_start_ = closer + n;
  return closer + n;
}

// Every backtick string of the text is indexed once, by length, when the
// direct search for closers has used up its budget; each length keeps a
// cursor that only moves forward, so "e`" + "e``" + ... stays linear.
void Parser::index_backticks() {
  backticks_indexed_ = true;
  runs_.clear();
  uint32_t longest = 0;
  for (uint32_t p = begin_; p < end_;) {
    const void* hit = std::memchr(s_ + p, '`', end_ - p);
    if (hit == nullptr) break;
    uint32_t start = static_cast<uint32_t>(static_cast<const char*>(hit) - s_);
    uint32_t q = start;
    while (q < end_ && s_[q] == '`') ++q;
    runs_.push_back({start, q - start});
    longest = std::max(longest, q - start);
    p = q;
  }
  bucket_start_.assign(longest + 2, 0);
  for (const Run& r : runs_) ++bucket_start_[r.length + 1];
  for (size_t i = 1; i < bucket_start_.size(); ++i) {
    bucket_start_[i] += bucket_start_[i - 1];
  }
  bucket_cursor_.assign(bucket_start_.begin(), bucket_start_.end() - 1);
  run_starts_.resize(runs_.size());
  std::vector<uint32_t>& fill = bucket_fill_;
  fill.assign(bucket_start_.begin(), bucket_start_.end() - 1);
  for (const Run& r : runs_) run_starts_[fill[r.length]++] = r.start;
}

uint32_t Parser::find_backtick_closer(uint32_t length, uint32_t from) {
  // Most code spans close a few bytes on: the closer is looked for directly
  // while the bytes searched so far in this text stay within its length,
  // which keeps the search linear; the index costs more to build than
  // most paragraphs' searches.
  if (!backticks_indexed_) {
    const size_t budget = end_ - begin_;
    uint32_t p = from;
    while (p < end_ && backtick_search_ + (p - from) <= budget) {
      const void* hit = std::memchr(s_ + p, '`', end_ - p);
      if (hit == nullptr) break;
      const uint32_t start =
          static_cast<uint32_t>(static_cast<const char*>(hit) - s_);
      uint32_t q = start;
      while (q < end_ && s_[q] == '`') ++q;
      if (q - start == length) {
        backtick_search_ += q - from;
        return start;
      }
      p = q;
    }
    if (p >= end_ || backtick_search_ + (p - from) <= budget) {
      // The search reached the end: no closer.
      backtick_search_ += end_ - from;
      return kNoMatch;
    }
    index_backticks();
  }
  if (length + 1 >= bucket_start_.size()) return kNoMatch;
  uint32_t& cursor = bucket_cursor_[length];
  const uint32_t last = bucket_start_[length + 1];
  while (cursor < last && run_starts_[cursor] < from) ++cursor;
  return cursor < last ? run_starts_[cursor] : kNoMatch;
}

// GitHub's renderer does not look for a closer again once a search has run
// to the end of the text, unless it saw a string of that length after the
// opener then. But every later search overwrites that memory with the
// strings it passes on its way to its closer, so after "`` `a` " the "`b`"
// of "`` `a` `b`" is text there: the "`" remembered is the one closing
// "`a`". Each search starts past the last one's closer and at most one
// fails, so this stays linear.
uint32_t Parser::find_backtick_closer_gfm(uint32_t length, uint32_t from) {
  if (length > kGfmMaxBackticks) return kNoMatch;
  if (gfm_scanned_to_end_ && gfm_last_run_[length] <= from) return kNoMatch;
  uint32_t p = from;
  while (p < end_) {
    const void* hit = std::memchr(s_ + p, '`', end_ - p);
    if (hit == nullptr) break;
    const uint32_t start =
        static_cast<uint32_t>(static_cast<const char*>(hit) - s_);
    uint32_t q = start;
    while (q < end_ && s_[q] == '`') ++q;
    if (q - start <= kGfmMaxBackticks) gfm_last_run_[q - start] = start;
    if (q - start == length) return start;
    p = q;
  }
  gfm_scanned_to_end_ = true;
  return kNoMatch;
}

// https://spec.commonmark.org/0.31.2/#left-flanking-delimiter-run
uint32_t Parser::handle_delimiters(uint32_t pos) {
  const char c = s_[pos];
  uint32_t run_end = pos;
  while (run_end < end_ && s_[run_end] == c) ++run_end;
  // cmark-gfm registers the strikethrough "~" as a character that the
  // flanking test of "*" and "_" looks through: a tilde run beside an
  // emphasis run does not count, the character beyond it does ("_~ a_" is
  // no emphasis there, its opener being followed by a space).
  uint32_t before_end = pos;
  uint32_t after_start = run_end;
  if (gfm_ != nullptr && c != '~') {
    while (before_end > begin_ && s_[before_end - 1] == '~') --before_end;
    while (after_start < end_ && s_[after_start] == '~') ++after_start;
  }
  uint32_t before = before_end > begin_
                        ? inline_scan::decode_backward(s_, before_end, begin_)
                        : '\n';
  uint32_t after = after_start < end_
                       ? inline_scan::decode_forward(s_, after_start, end_)
                       : '\n';
  // In GFM the classes are cmark-gfm's: whole code points, its own
  // punctuation table, no vertical tab or U+2028 among the spaces.
  const bool gfm = gfm_ != nullptr;
  const bool before_space =
      gfm ? gfm_scan::is_space(before) : is_whitespace(before);
  const bool after_space =
      gfm ? gfm_scan::is_space(after) : is_whitespace(after);
  const bool before_punct =
      gfm ? gfm_scan::is_punctuation(before) : is_punctuation(before);
  const bool after_punct =
      gfm ? gfm_scan::is_punctuation(after) : is_punctuation(after);
  const bool left =
      !after_space && (!after_punct || before_space || before_punct);
  const bool right =
      !before_space && (!before_punct || after_space || after_punct);
  bool can_open;
  bool can_close;
  if (c == '~') {
    // https://github.github.com/gfm/#strikethrough-extension-: one or two
    // tildes; a longer run is text.
    if (run_end - pos > 2) return run_end;
    can_open = left;
    can_close = right;
  } else if (c == '*') {
    can_open = left;
    can_close = right;
  } else {
    can_open = left && (!right || before_punct);
    can_close = right && (!left || after_punct);
  }
  if (!can_open && !can_close) return run_end;
  const int32_t node = add_node(NodeType::Text, pos, run_end);
  const int32_t index = static_cast<int32_t>(delims_.size());
  if (last_delim_ >= 0) delims_[last_delim_].next = index;
  // Written in place, not copied from a temporary (see add_node).
  Delimiter& d = delims_.emplace_back();
  d.node = node;
  d.c = c;
  d.can_open = can_open;
  d.can_close = can_close;
  d.length = run_end - pos;
  d.prev = last_delim_;
  last_delim_ = index;
  text_start_ = run_end;
  return run_end;
}

void Parser::push_bracket(uint32_t pos, bool image) {
  bool link_below = false;
  uint32_t image_below = 0;
  if (!brackets_.empty()) {
    Bracket& below = brackets_.back();
    below.bracket_after = true;
    link_below = below.link_at_or_below;
    image_below = below.image_at_or_below;
  }
  const int32_t node = add_node(NodeType::Text, pos, pos + (image ? 2 : 1));
  Bracket& b = brackets_.emplace_back();
  b.link_at_or_below = link_below || !image;
  b.image_at_or_below = image ? bracket_seq_ + 1 : image_below;
  b.node = node;
  b.delim_bottom = static_cast<int32_t>(delims_.size());
  b.image = image;
  b.seq = bracket_seq_++;
  b.text_from = pos + (image ? 2 : 1);
  b.column = pos - line_start_ + line_pad_;
}

uint32_t Parser::handle_angle(uint32_t pos) {
  LinkKind kind;
  uint32_t r = inline_scan::scan_autolink(s_, pos, end_, &kind);
  if (r != kNoMatch) {
    LinkDetail link;
    link.kind = kind;
    link.dest = text_.spelling(pos + 1, r - 1, *doc_);
    int32_t n = add_node(NodeType::Autolink, pos, r);
    nodes_[n].data = add_link(link);
    text_start_ = r;
    return r;
  }
  r = inline_scan::scan_inline_html(s_, pos, end_, &html_memo_,
                                    gfm_ != nullptr);
  if (r == kNoMatch) return pos + 1;
  add_node(NodeType::Html, pos, r);
  text_start_ = r;
  return r;
}

}  // namespace inline_parser

void parse_inlines(std::string_view source, const LineSpan* lines, size_t count,
                   const ReferenceMap& refs, Document& doc,
                   const GfmInlines* gfm, size_t grow_to,
                   size_t piece_nodes) {
  if (count == 0) return;
  // The parser's buffers are kept per thread so that a document's
  // paragraphs reuse them instead of allocating each time.
  thread_local inline_parser::Parser parser;
  parser.run(source, lines, count, refs, doc, gfm, grow_to, piece_nodes);
}

}  // namespace tidymark
