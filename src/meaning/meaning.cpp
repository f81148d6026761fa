#include "meaning/meaning.h"

#include <cstring>

#include "parser/byte_block.h"
#include "parser/byte_set.h"
#include "parser/decode.h"

namespace tidymark {

namespace {

// The hash is taken over the signature text in pieces of this many bytes,
// so the memory a document's hash needs stays small and the same text is
// cut the same way whatever events wrote it.
constexpr size_t kHashPiece = size_t{4} << 10;
constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kHashMultiplier = 0xFF51AFD7ED558CCDULL;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The white space the judge collapses (JavaScript's [ \t\n\r\f]).
bool is_collapsed_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The white space a code span keeps as its text.
bool is_code_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Returns the length of the character at text[i] when JavaScript's trim()
// removes it (white space and U+FEFF), else 0.
size_t js_space_length(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0xC2 || i + 1 >= text.size()) return 0;
  const unsigned char d = static_cast<unsigned char>(text[i + 1]);
  if (c == 0xC2) return d == 0xA0 ? 2 : 0;
  if (i + 2 >= text.size()) return 0;
  const unsigned char e = static_cast<unsigned char>(text[i + 2]);
  if (c == 0xE1) return d == 0x9A && e == 0x80 ? 3 : 0;  // U+1680
  if (c == 0xE2 && d == 0x80) {
    // U+2000-U+200A, U+2028, U+2029, U+202F
    return (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2 && d == 0x81) return e == 0x9F ? 3 : 0;  // U+205F
  if (c == 0xE3 && d == 0x80) return e == 0x80 ? 3 : 0;  // U+3000
  if (c == 0xEF && d == 0xBB) return e == 0xBF ? 3 : 0;  // U+FEFF
  return 0;
}

// The reference implementation trims a paragraph's or heading's text with
// JavaScript's trim(), which also takes the Unicode spaces, vertical tab
// and U+FEFF that CommonMark keeps.
std::string_view trim_js_start(std::string_view text) {
  size_t n;
  while (!text.empty() && (n = js_space_length(text, 0)) > 0) {
    text.remove_prefix(n);
  }
  return text;
}
std::string_view trim_js_end(std::string_view text) {
  for (;;) {
    // The longest such character is three bytes.
    size_t cut = 0;
    for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
      if (js_space_length(text, text.size() - n) == n) cut = n;
    }
    if (cut == 0) return text;
    text.remove_suffix(cut);
  }
}

// Returns whether JavaScript's trim() takes all of text event `e` when it
// stands at either end of a paragraph's or heading's text: text of white
// space, a line ending, or a hard break of spaces (a backslash is text).
bool is_trimmed_away(std::string_view source, const Event& e) {
  switch (e.text()) {
    case TextKind::Normal:
      return trim_js_start(source.substr(e.offset, e.length)).empty();
    case TextKind::SoftBreak:
      return true;
    case TextKind::HardBreak:
      return source[e.offset] != '\\';
    case TextKind::Code:
    case TextKind::InlineHtml:
    case TextKind::CodeLine:
    case TextKind::HtmlLine:
    case TextKind::FootnoteReference:
    case TextKind::FootnoteText:
      return false;
  }
  return false;
}

// The bytes put_text cannot copy as they are: white space other than a
// space, and what HTML escapes.
constexpr ByteSet kTextSpecial(std::string_view("\t\n\r\f&<>\"\0", 9));

// Returns the offset in p[0, kSize) of the first byte at which put_text's
// plain run may stop: a byte below a space (every white space but the space
// itself, U+0000 and the other controls, which the caller's byte loop looks
// at again), '&', '"', '<', '>', or a space followed by a space. Reads
// p[0, kSize + 1).
uint32_t first_text_stop(const char* p) {
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  const Block v = byte_block::load(p);
  const Block next = byte_block::load(p + 1);
  // '&' and '"' differ in one bit, and so do '<' and '>'.
  return byte_block::first_set_lane(
      (Block)((v < ' ') | ((v | 0x04) == '&') | ((v | 0x02) == '>') |
              ((v == ' ') & (next == ' '))));
#else
  (void)p;
  return 0;
#endif
}

// Returns the end of the plain run of text[i, n) that put_text writes
// whole: no byte of kTextSpecial and no two spaces in a row.
size_t plain_text_end(std::string_view text, size_t i) {
  const size_t n = text.size();
  const char* s = text.data();
  for (;;) {
#if defined(TIDYMARK_BYTE_BLOCKS)
    while (i + byte_block::kSize < n) {
      const uint32_t lane = first_text_stop(s + i);
      if (lane != byte_block::kSize) {
        i += lane;
        break;
      }
      i += byte_block::kSize;
    }
#endif
    // A stop the block found, or the last bytes: looked at one by one.
    const size_t until = i + byte_block::kSize < n ? i + byte_block::kSize : n;
    for (; i < until; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (kTextSpecial[c]) return i;
      if (c == ' ' && i + 1 < n && s[i + 1] == ' ') return i;
    }
    if (i >= n) return n;
  }
}

// Returns the offset of the first backslash or ampersand of `text` (where
// an escape or an entity reference may begin), or its size.
size_t first_escape(std::string_view text) {
  const size_t n = text.size();
  const char* s = text.data();
  size_t i = 0;
#if defined(TIDYMARK_BYTE_BLOCKS)
  using byte_block::Block;
  for (; i + byte_block::kSize <= n; i += byte_block::kSize) {
    const Block v = byte_block::load(s + i);
    const uint32_t lane =
        byte_block::first_set_lane((Block)((v == '\\') | (v == '&')));
    if (lane != byte_block::kSize) {
      i += lane;
      break;
    }
  }
#endif
  while (i < n && s[i] != '\\' && s[i] != '&') ++i;
  return i;
}

// The bytes append_escaped_html replaces.
constexpr ByteSet kHtmlSpecial(std::string_view("&<>\"\0", 5));

// Appends `text` escaped as append_escaped_html does, copying the runs
// between the bytes it replaces whole (code lines are mostly such runs).
template <typename Out>
void append_escaped(std::string_view text, Out* out) {
  const size_t n = text.size();
  const char* s = text.data();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
#if defined(TIDYMARK_BYTE_BLOCKS)
    using byte_block::Block;
    while (j + byte_block::kSize <= n) {
      const Block v = byte_block::load(s + j);
      const uint32_t lane = byte_block::first_set_lane(
          (Block)((v == 0) | ((v | 0x04) == '&') | ((v | 0x02) == '>')));
      if (lane != byte_block::kSize) {
        j += lane;
        break;
      }
      j += byte_block::kSize;
    }
#endif
    while (j < n && !kHtmlSpecial[static_cast<unsigned char>(s[j])]) ++j;
    out->append(s + i, j - i);
    if (j == n) break;
    switch (s[j]) {
      case '&':
        out->append("&amp;", 5);
        break;
      case '<':
        out->append("&lt;", 4);
        break;
      case '>':
        out->append("&gt;", 4);
        break;
      case '"':
        out->append("&quot;", 6);
        break;
      default:  // U+0000
        out->append(kReplacement.data(), kReplacement.size());
    }
    i = j + 1;
  }
}

uint64_t mix(uint64_t h, uint64_t word) {
  h ^= word;
  h *= kHashMultiplier;
  return h ^ (h >> 32);
}

uint64_t hash_bytes(uint64_t h, std::string_view bytes) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= bytes.size(); i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    h = mix(h, word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mix(h, tail ^ (uint64_t{bytes.size() - i} << 56));
}

// Returns the length of the tag at html[i] == '<' that the judge takes for
// one of the renderer's block tags, or 0: "<p>", "</li class=x>", "<hr />",
// "<pre><code ...>", "</code></pre>".
size_t block_tag_length(std::string_view html, size_t i) {
  const std::string_view rest = html.substr(i);
  if (rest.substr(0, 6) == "<hr />") return 6;
  if (rest.substr(0, 13) == "</code></pre>") return 13;
  size_t k = 1;
  if (rest.substr(0, 10) == "<pre><code") {
    k = 10;
  } else {
    if (k < rest.size() && rest[k] == '/') ++k;
    static constexpr std::string_view kNames[] = {
        "blockquote", "ul", "ol", "li", "p", "h1", "h2", "h3", "h4", "h5", "h6"};
    size_t name = 0;
    for (std::string_view n : kNames) {
      if (rest.substr(k, n.size()) == n) {
        name = n.size();
        break;
      }
    }
    if (name == 0) return 0;
    k += name;
    if (k < rest.size() && is_word_character(rest[k])) return 0;
  }
  const size_t close = rest.find('>', k);
  return close == std::string_view::npos ? 0 : close + 1;
}

// Returns the length of a "<code>" or "<code ...>" tag at html[i], or 0.
size_t raw_code_open_length(std::string_view html, size_t i) {
  const std::string_view rest = html.substr(i);
  if (rest.substr(0, 6) == "<code>") return 6;
  if (rest.substr(0, 6) != "<code ") return 0;
  const size_t close = rest.find('>');
  return close == std::string_view::npos ? 0 : close + 1;
}

// The kinds of block that vanish when nothing is in them.
constexpr uint8_t kQuote = 0;
constexpr uint8_t kParagraph = 1;
// Whether a link's text and destination are shown as written, escapes
// and entity references undecoded: the autolinks, except an e-mail literal,
// which GitHub finds in text already decoded.
bool shows_as_written(LinkKind kind) {
  switch (kind) {
    case LinkKind::Uri:
    case LinkKind::Email:
    case LinkKind::WwwLiteral:
    case LinkKind::UrlLiteral:
      return true;
    case LinkKind::EmailLiteral:
    case LinkKind::Inline:
    case LinkKind::Full:
    case LinkKind::Collapsed:
    case LinkKind::Shortcut:
      return false;
  }
  return false;
}

constexpr std::string_view kOpenTags[] = {"<blockquote>", "<p>"};
constexpr std::string_view kCloseTags[] = {"</blockquote>", "</p>"};

}  // namespace

void MeaningSignature::TextBuffer::grow(size_t n) {
  // Doubles, so that appending stays linear; at least a line's worth.
  constexpr size_t kFirstBytes = 256;
  size_t length = bytes_.size() * 2;
  if (length < size_ + n) length = size_ + n;
  if (length < kFirstBytes) length = kFirstBytes;
  bytes_.resize(length);
}

void MeaningSignature::TextBuffer::erase_front(size_t n) {
  std::memmove(&bytes_[0], &bytes_[n], size_ - n);
  size_ -= n;
}

MeaningSignature::MeaningSignature(Form form) : form_(form), hash_(kHashSeed) {}

namespace {

// Moves `from`'s storage into `to`, emptied, so a reset keeps its capacity.
template <typename Buffer>
void hand_over_emptied(Buffer& to, Buffer& from) {
  to = std::move(from);
  to.clear();
}

}  // namespace

void MeaningSignature::reset() {
  // Every other member starts as in a fresh signature; the buffers come
  // back emptied.
  MeaningSignature fresh(form_);
  hand_over_emptied(fresh.out_, out_);
  hand_over_emptied(fresh.pending_opens_, pending_opens_);
  hand_over_emptied(fresh.pending_states_, pending_states_);
  hand_over_emptied(fresh.blocks_, blocks_);
  hand_over_emptied(fresh.ordered_, ordered_);
  hand_over_emptied(fresh.links_, links_);
  hand_over_emptied(fresh.code_, code_);
  hand_over_emptied(fresh.html_block_, html_block_);
  hand_over_emptied(fresh.scratch_, scratch_);
  hand_over_emptied(fresh.url_, url_);
  *this = std::move(fresh);
}

void MeaningSignature::add_document(std::string_view source,
                                    const Document& doc) {
  kept_at_ = 0;  // the indices are this document's (or piece's)
  for (size_t i = 0; i < doc.events.size(); ++i) {
    event(source, doc, i, doc.events.size());
  }
}

void MeaningSignature::add_blocks(std::string_view source,
                                  const Document& doc, size_t begin,
                                  size_t end) {
  kept_at_ = 0;
  for (size_t i = begin; i < end; ++i) event(source, doc, i, end);
}

bool MeaningSignature::at_start_state() const {
  return blocks_.empty() && pending_opens_.empty() && !space_pending_ &&
         after_block_tag_ && !raw_pre_ && raw_code_begin_ == kNoRawCode &&
         !implicit_paragraph_ && !code_block_start_ && !trim_start_ &&
         links_.empty() && image_depth_ == 0 && !in_code_span_ &&
         ordered_.empty() && html_block_.empty();
}

void MeaningSignature::end_document() { end_raw_pre(); }

void MeaningSignature::keep_white_space() {
  raw_pre_ = true;
  raw_pre_begin_ = out_.size();
  raw_pre_closed_later_ = true;
}

void MeaningSignature::add_inline(std::string_view source, const Document& doc,
                                  size_t begin, size_t end,
                                  unsigned heading_level) {
  begin_inline(heading_level);
  add_inline_part(source, doc, begin, end, end);
  end_inline(heading_level);
}

void MeaningSignature::begin_inline(unsigned heading_level) {
  if (heading_level == 0) {
    open_droppable(kParagraph);
  } else {
    const char open[] = {'<', 'h', static_cast<char>('0' + heading_level),
                         '>'};
    block_tag(std::string_view(open, sizeof open));
  }
  blocks_.push_back(static_cast<uint8_t>(BlockKind::Paragraph));
  trim_start_ = true;
  kept_at_ = 0;
}

void MeaningSignature::add_inline_part(std::string_view source,
                                       const Document& doc, size_t begin,
                                       size_t end, size_t content_end) {
  // kept_at_ stays: the parts are one document's events, in order.
  for (size_t i = begin; i < end; ++i) event(source, doc, i, content_end);
}

void MeaningSignature::end_inline(unsigned heading_level) {
  trim_start_ = trim_end_ = false;
  // The block is judged as a document by itself.
  end_raw_pre();
  blocks_.pop_back();
  if (heading_level == 0) {
    close_droppable(kParagraph);
  } else {
    const char close[] = {'<', '/', 'h',
                          static_cast<char>('0' + heading_level), '>'};
    block_tag(std::string_view(close, sizeof close));
  }
}

uint64_t MeaningSignature::hash() {
  end_raw_pre();
  if (raw_code_begin_ != kNoRawCode) end_raw_code(false);
  // The last piece is hashed with its length, so texts that differ only in
  // trailing bytes differ.
  hash_ = hash_bytes(hash_, out_.view());
  hashed_ += out_.size();
  out_.clear();
  return hash_;
}

void MeaningSignature::add_events(std::string_view source,
                                  const Document& doc, size_t begin,
                                  size_t end) {
  kept_at_ = 0;
  for (size_t i = begin; i < end; ++i) event(source, doc, i, end);
}

void MeaningSignature::add_events_before_more(std::string_view source,
                                              const Document& doc,
                                              size_t begin, size_t end) {
  text_goes_on_ = true;
  add_events(source, doc, begin, end);
  text_goes_on_ = false;
}

void MeaningSignature::event(std::string_view source, const Document& doc,
                             size_t index, size_t end) {
  const Event& e = doc.events[index];
  switch (e.type) {
    case EventType::EnterBlock:
      end_implicit_paragraph();
      enter_block(source, e);
      trim_start_ = e.block() == BlockKind::Paragraph ||
                    e.block() == BlockKind::Heading ||
                    e.block() == BlockKind::ListItem;
      trim_end_ = false;
      kept_at_ = 0;
      break;
    case EventType::LeaveBlock:
      end_implicit_paragraph();
      leave_block(e);
      trim_start_ = !blocks_.empty() &&
                    blocks_.back() == static_cast<uint8_t>(BlockKind::ListItem);
      trim_end_ = false;
      kept_at_ = 0;
      break;
    case EventType::EnterSpan:
      begin_implicit_paragraph();
      enter_span(doc, e);
      trim_start_ = false;
      break;
    case EventType::LeaveSpan:
      leave_span(doc, e);
      break;
    case EventType::Text:
      text_at(source, doc, e, index, end);
      break;
  }
  // A soft break folded into the event reads as one of its own after it.
  if (e.soft_break_after) {
    text_at(source, doc, folded_soft_break(e), index, end);
  }
  if (form_ == Form::Hash && out_.size() >= kHashPiece &&
      raw_code_begin_ == kNoRawCode && !raw_pre_) {
    spill();
  }
}

void MeaningSignature::spill() {
  size_t done = 0;
  while (out_.size() - done >= kHashPiece) {
    hash_ = hash_bytes(hash_, out_.view().substr(done, kHashPiece));
    done += kHashPiece;
  }
  out_.erase_front(done);
  hashed_ += done;
}

void MeaningSignature::begin_implicit_paragraph() {
  // The text of a tight list item renders as a paragraph once the list is
  // read as loose.
  if (implicit_paragraph_ || blocks_.empty() ||
      blocks_.back() != static_cast<uint8_t>(BlockKind::ListItem)) {
    return;
  }
  implicit_paragraph_ = true;
  open_droppable(kParagraph);
}

void MeaningSignature::end_implicit_paragraph() {
  if (!implicit_paragraph_) return;
  implicit_paragraph_ = false;
  close_droppable(kParagraph);
}

void MeaningSignature::enter_block(std::string_view source, const Event& e) {
  blocks_.push_back(e.kind);
  switch (e.block()) {
    case BlockKind::Paragraph:
      open_droppable(kParagraph);
      break;
    case BlockKind::Heading: {
      heading_level_ = static_cast<char>('0' + (e.flags & 0xFF));
      const char tag[] = {'<', 'h', heading_level_, '>'};
      block_tag(std::string_view(tag, sizeof tag));
      break;
    }
    case BlockKind::BlockQuote:
      open_droppable(kQuote);
      break;
    case BlockKind::List: {
      const char marker = static_cast<char>(e.flags & 0xFF);
      const bool ordered = marker == '.' || marker == ')';
      ordered_.push_back(ordered ? 1 : 0);
      block_tag(ordered ? "<ol>" : "<ul>");
      break;
    }
    case BlockKind::ListItem:
      block_tag("<li>");
      if (e.flags & kTaskItem) {
        // GitHub writes a space after the box, which stays before what is
        // not a block tag (an HTML block's text).
        put_markup((e.flags & kTaskChecked) ? "<input checked=\"\" /> "
                                            : "<input /> ");
      }
      break;
    case BlockKind::Table:
      block_tag("<table>");
      table_columns_ = e.flags;
      break;
    case BlockKind::TableRow:
      block_tag((e.flags & kTableHeader) ? "<tr class=\"header\">" : "<tr>");
      row_cells_ = 0;
      break;
    case BlockKind::TableCell:
      // Cells past the column count are not shown, but the style keeps
      // them, so they are part of what must stay.
      if (e.flags & kTableExtraCell) {
        block_tag("<td class=\"extra\">");
      } else {
        block_tag("<td>");
        ++row_cells_;
      }
      break;
    case BlockKind::FootnoteDefinition:
      // The style keeps a definition where it is; its label names it.
      put_markup("<li class=\"footnote\" id=\"");
      put_text(source.substr(e.offset, e.length));
      put_word("\">");
      // A block tag like any other: white space after it does not count.
      after_block_tag_ = true;
      break;
    case BlockKind::CodeBlock: {
      scratch_.assign("<pre><code");
      if (e.flags != 0 && e.length > 0) {
        // The reference implementation trims the info string and takes
        // its first word with JavaScript's notion of white space.
        std::string info;
        decode_markdown_text(
            trim_js_end(trim_js_start(source.substr(e.offset, e.length))),
            &info);
        size_t word = 0;
        while (word < info.size() && js_space_length(info, word) == 0) ++word;
        if (word != 0) {
          // commonmark.js adds the prefix unless the word has it.
          const std::string_view name = std::string_view(info).substr(0, word);
          scratch_.append(name.substr(0, 9) == "language-" ? " class=\""
                                                            : " class=\"language-");
          append_escaped_html(name, &scratch_);
          scratch_.push_back('"');
        }
      }
      scratch_.push_back('>');
      block_tag(scratch_);
      code_block_start_ = true;
      break;
    }
    case BlockKind::HtmlBlock:
      break;
    case BlockKind::ThematicBreak:
      block_tag("<hr />");
      break;
  }
}

void MeaningSignature::leave_block(const Event& e) {
  if (!blocks_.empty()) blocks_.pop_back();
  switch (e.block()) {
    case BlockKind::Paragraph:
      close_droppable(kParagraph);
      break;
    case BlockKind::Heading: {
      const char tag[] = {'<', '/', 'h', heading_level_, '>'};
      block_tag(std::string_view(tag, sizeof tag));
      break;
    }
    case BlockKind::BlockQuote:
      close_droppable(kQuote);
      break;
    case BlockKind::List: {
      const bool ordered = !ordered_.empty() && ordered_.back() == 1;
      if (!ordered_.empty()) ordered_.pop_back();
      block_tag(ordered ? "</ol>" : "</ul>");
      break;
    }
    case BlockKind::ListItem:
      block_tag("</li>");
      break;
    case BlockKind::CodeBlock:
      block_tag("</code></pre>");
      break;
    case BlockKind::HtmlBlock:
      put_raw(html_block_);
      html_block_.clear();
      break;
    case BlockKind::ThematicBreak:
      break;
    case BlockKind::Table:
      block_tag("</table>");
      break;
    case BlockKind::TableRow:
      // A short row shows empty cells up to the column count.
      for (; row_cells_ < table_columns_; ++row_cells_) {
        block_tag("<td>");
        block_tag("</td>");
      }
      block_tag("</tr>");
      break;
    case BlockKind::TableCell:
      block_tag("</td>");
      break;
    case BlockKind::FootnoteDefinition:
      block_tag("</li>");
      break;
  }
}

void MeaningSignature::append_link_attributes(const LinkDetail& link,
                                              bool image_source) {
  scratch_.clear();
  if (link.kind == LinkKind::Email ||
      (link.kind == LinkKind::EmailLiteral && link.dest_delim == 0)) {
    scratch_.append("mailto:");
  }
  if (link.kind == LinkKind::WwwLiteral) scratch_.append("http://");
  if (shows_as_written(link.kind)) {
    scratch_.append(link.dest);
  } else {
    decode_markdown_text(link.dest, &scratch_);
  }
  url_.clear();
  append_normalized_url(scratch_, &url_);
  put_word(image_source ? "<img src=\"" : "<a href=\"");
  put_text(url_);
  put('"');
}

void MeaningSignature::enter_span(const Document& doc, const Event& e) {
  switch (e.span()) {
    case SpanKind::Emphasis:
      if (image_depth_ == 0) put_word("<em>");
      break;
    case SpanKind::Strong:
      if (image_depth_ == 0) put_word("<strong>");
      break;
    case SpanKind::Link: {
      const LinkDetail& link = doc.links[e.data];
      links_.push_back(link.kind);
      if (image_depth_ > 0) break;
      append_link_attributes(link, false);
      put_title_attribute(link);
      put('>');
      break;
    }
    case SpanKind::Image: {
      const LinkDetail& link = doc.links[e.data];
      links_.push_back(link.kind);
      if (image_depth_++ > 0) break;
      append_link_attributes(link, true);
      put_markup(" alt=\"");
      break;
    }
    case SpanKind::Code:
      in_code_span_ = true;
      code_.clear();
      break;
    case SpanKind::Strikethrough:
      if (image_depth_ == 0) put_word("<del>");
      break;
  }
}

// Writes a link's or image's title as its title attribute, decoded, when
// it has one.
void MeaningSignature::put_title_attribute(const LinkDetail& link) {
  if (link.title.empty()) return;
  put_markup(" title=\"");
  scratch_.clear();
  decode_markdown_text(link.title, &scratch_);
  put_text(scratch_);
  put('"');
}

void MeaningSignature::leave_span(const Document& doc, const Event& e) {
  switch (e.span()) {
    case SpanKind::Emphasis:
      if (image_depth_ == 0) put_word("</em>");
      break;
    case SpanKind::Strong:
      if (image_depth_ == 0) put_word("</strong>");
      break;
    case SpanKind::Link:
      if (!links_.empty()) links_.pop_back();
      if (image_depth_ == 0) put_word("</a>");
      break;
    case SpanKind::Image: {
      if (!links_.empty()) links_.pop_back();
      if (image_depth_ > 0 && --image_depth_ > 0) break;
      put('"');
      const LinkDetail& link = doc.links[e.data];
      put_title_attribute(link);
      put_markup(" />");
      break;
    }
    case SpanKind::Code: {
      in_code_span_ = false;
      // https://spec.commonmark.org/0.31.2/#code-spans: one space is
      // stripped from both ends when both are spaces and the content is
      // not all spaces.
      std::string_view content = code_;
      if (content.size() >= 2 && content.front() == ' ' &&
          content.back() == ' ' &&
          content.find_first_not_of(' ') != std::string_view::npos) {
        content = content.substr(1, content.size() - 2);
      }
      if (image_depth_ == 0) put_word("<code>");
      put_code_literal(content);
      if (image_depth_ == 0) put_word("</code>");
      break;
    }
    case SpanKind::Strikethrough:
      if (image_depth_ == 0) put_word("</del>");
      break;
  }
}

void MeaningSignature::text_at(std::string_view source, const Document& doc,
                               const Event& e, size_t index, size_t end) {
  // The reference implementation trims the block's text as a whole: white
  // space in several events (" \n\v!" is text, a line ending and text) goes
  // at either end, as it would in one.
  if (trim_end_ || (trim_start_ && is_trimmed_away(source, e))) return;
  const bool last = ends_block_text(source, doc, index, end);
  text_event(source, doc, e, last);
  trim_start_ = false;
  trim_end_ = last;
}

bool MeaningSignature::ends_block_text(std::string_view source,
                                       const Document& doc, size_t index,
                                       size_t end) {
  // The text ends its block when nothing but white space that trim()
  // takes (or nothing) follows before a block event. The first event
  // found that is not such white space answers for every text before it,
  // so each event is looked at once.
  if (index < kept_at_) return false;
  for (size_t k = index + 1; k < end; ++k) {
    const Event& e = doc.events[k];
    if (e.type == EventType::EnterBlock || e.type == EventType::LeaveBlock) {
      return true;
    }
    if (e.type != EventType::Text || !is_trimmed_away(source, e)) {
      kept_at_ = k;
      return false;
    }
  }
  // Text that trim() keeps comes after the events given.
  return !text_goes_on_;
}

void MeaningSignature::text_event(std::string_view source,
                                  const Document& doc, const Event& e,
                                  bool last) {
  std::string_view raw = source.substr(e.offset, e.length);
  switch (e.text()) {
    case TextKind::Normal:
      begin_implicit_paragraph();
      if (trim_start_) raw = trim_js_start(raw);
      if (last) raw = trim_js_end(raw);
      if (!links_.empty() && shows_as_written(links_.back())) {
        put_text(raw);  // an autolink's text is shown as written
      } else {
        // Text is written the same in pieces as whole, and nothing before
        // the first backslash or ampersand decodes to anything else.
        const size_t plain = first_escape(raw);
        put_text(raw.substr(0, plain));
        if (plain < raw.size()) {
          scratch_.clear();
          decode_markdown_text(raw.substr(plain), &scratch_);
          put_text(scratch_);
        }
      }
      break;
    case TextKind::Code:
      code_.append(e.data, ' ');
      code_.append(raw);
      break;
    case TextKind::InlineHtml:
      begin_implicit_paragraph();
      put_raw(raw);
      break;
    case TextKind::CodeLine:
      scratch_.assign(e.data, ' ');
      scratch_.append(raw);
      put_verbatim(scratch_);
      put_verbatim("\n");
      break;
    case TextKind::HtmlLine:
      // Written when the block ends: a tag may run across its lines.
      html_block_.append(e.data, ' ');
      html_block_.append(raw);
      html_block_.push_back('\n');
      break;
    case TextKind::SoftBreak:
      if (in_code_span_) {
        code_.push_back(' ');
      } else {
        begin_implicit_paragraph();
        put('\n');
      }
      break;
    case TextKind::HardBreak:
      begin_implicit_paragraph();
      if (image_depth_ == 0) put_markup("<br />");
      put('\n');
      break;
    case TextKind::FootnoteReference:
      // The label, which names the definition (numbers follow the order
      // of the references, which the style keeps).
      begin_implicit_paragraph();
      put_word("<sup>");
      put_text(raw);
      put_word("</sup>");
      break;
    case TextKind::FootnoteText:
      // What GitHub shows for the whole bracket, put once for its first
      // line (its later lines show nothing of their own).
      begin_implicit_paragraph();
      if ((e.flags & kFootnoteTextGoesOn) == 0) {
        put_text(e.data == kFootnoteAsWritten ? raw
                                              : doc.footnote_texts[e.data]);
      }
      break;
  }
}

void MeaningSignature::put(char c) {
  if (is_collapsed_space(c) && raw_code_begin_ != kNoRawCode) {
    out_.push_back(c);
    after_block_tag_ = false;
    return;
  }
  if (is_collapsed_space(c) && raw_pre_) {
    // Inside "<pre><code>" written as raw HTML the judge keeps white
    // space as it is, but for one space after a block tag.
    if (!pending_opens_.empty()) flush_opens();
    if (c == ' ' && after_block_tag_) {
      after_block_tag_ = false;
      return;
    }
    out_.push_back(c);
    after_block_tag_ = false;
    return;
  }
  if (is_collapsed_space(c)) {
    // An empty paragraph is dropped, one holding white space is not.
    if (!pending_opens_.empty() && pending_opens_.back() == kParagraph) {
      flush_opens();
    }
    if (!after_block_tag_) space_pending_ = true;
    return;
  }
  if (!pending_opens_.empty()) flush_opens();
  if (space_pending_) {
    out_.push_back(' ');
    space_pending_ = false;
  }
  out_.push_back(c);
  after_block_tag_ = false;
}

void MeaningSignature::put_word(std::string_view word) {
  // Markup that holds a "<" begins with it.
  if (raw_code_begin_ != kNoRawCode && word[0] == '<') end_raw_code(false);
  if (!pending_opens_.empty()) flush_opens();
  if (space_pending_) {
    out_.push_back(' ');
    space_pending_ = false;
  }
  out_.append(word);
  after_block_tag_ = false;
}

void MeaningSignature::put_markup(std::string_view markup) {
  size_t i = 0;
  while (i < markup.size()) {
    size_t j = i;
    while (j < markup.size() && !is_collapsed_space(markup[j])) ++j;
    if (j > i) put_word(markup.substr(i, j - i));
    if (j < markup.size()) put(markup[j++]);
    i = j;
  }
}

void MeaningSignature::put_text(std::string_view text) {
  if (raw_pre_ || raw_code_begin_ != kNoRawCode) {
    put_text_raw(text);
    return;
  }
  // White space collapses here, so a run of it is one put(' ') (put is
  // the same called once or many times with white space), and a run
  // without a character HTML escapes or two spaces in a row is written
  // whole (most text is such), a single space at its end put separately.
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (is_collapsed_space(c)) {
      put(' ');
      ++i;
      continue;
    }
    switch (c) {
      case '&':
        put_word("&amp;");
        ++i;
        continue;
      case '<':
        put_word("&lt;");
        ++i;
        continue;
      case '>':
        put_word("&gt;");
        ++i;
        continue;
      case '"':
        put_word("&quot;");
        ++i;
        continue;
      case '\0':
        put_word(kReplacement);
        ++i;
        continue;
      default:
        break;
    }
    size_t j = plain_text_end(text, i + 1);
    const bool space_after = text[j - 1] == ' ';
    put_word(text.substr(i, j - i - (space_after ? 1 : 0)));
    if (space_after) put(' ');
    i = j;
  }
}

void MeaningSignature::put_text_raw(std::string_view text) {
  // Where white space is kept (raw "<pre><code>" or "<code>"), each of its
  // characters goes through put.
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && !kTextSpecial[static_cast<unsigned char>(text[j])]) ++j;
    for (size_t k = i; k < j; ++k) put(text[k]);
    if (j == n) break;
    switch (text[j]) {
      case '&':
        put_word("&amp;");
        break;
      case '<':
        put_word("&lt;");
        break;
      case '>':
        put_word("&gt;");
        break;
      case '"':
        put_word("&quot;");
        break;
      case '\0':
        put_word(kReplacement);
        break;
      default:
        put(text[j]);
    }
    i = j + 1;
  }
}

void MeaningSignature::end_raw_code(bool closed) {
  // Closed by "</code>" with no other tag inside, the text keeps its white
  // space; otherwise it is collapsed as everywhere else.
  const size_t begin = raw_code_begin_;
  raw_code_begin_ = kNoRawCode;
  if (closed) return;
  size_t w = begin;
  bool space = false;
  for (size_t r = begin; r < out_.size(); ++r) {
    if (is_collapsed_space(out_[r])) {
      space = true;
      continue;
    }
    if (space) out_[w++] = ' ';
    space = false;
    out_[w++] = out_[r];
  }
  out_.shrink(w);
  if (space) space_pending_ = true;
}

void MeaningSignature::end_raw_pre() {
  // A raw "<pre><code>" that no "</code></pre>" followed keeps nothing: its
  // stretch is collapsed as everywhere else (a run is one space, none beside
  // a block tag), but for a "<code>" whose next tag is "</code>", whose text
  // the judge keeps as it is.
  if (!raw_pre_) return;
  raw_pre_ = false;
  if (raw_code_begin_ != kNoRawCode) end_raw_code(false);
  if (raw_pre_closed_later_) return;
  const std::string_view html = out_.view();
  size_t w = raw_pre_begin_;
  bool space = false;
  bool after_tag = false;
  size_t r = raw_pre_begin_;
  while (r < html.size()) {
    const char c = html[r];
    if (is_collapsed_space(c)) {
      space = true;
      ++r;
      continue;
    }
    size_t copy = 1;
    bool tag = false;
    if (c == '<') {
      const size_t n = block_tag_length(html, r);
      tag = n > 0;
      if (tag) copy = n;
      // The "<code" inside "<pre><code ...>" opens one too.
      const size_t code_at = html.substr(r, 10) == "<pre><code" ? r + 5 : r;
      const size_t open = raw_code_open_length(html, code_at);
      if (open > 0) {
        const size_t next = html.find('<', code_at + open);
        if (next != std::string_view::npos &&
            html.substr(next, 7) == "</code>") {
          copy = next - r;
        }
      }
    }
    if (space && !tag && !after_tag) out_[w++] = ' ';
    space = false;
    for (size_t k = 0; k < copy; ++k) out_[w++] = html[r + k];
    after_tag = tag && copy == block_tag_length(html, r);
    r += copy;
  }
  out_.shrink(w);
  if (space && !after_tag) space_pending_ = true;
}

void MeaningSignature::put_raw(std::string_view html) {
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      // The judge keeps the white space of text between a "<code>" tag
      // written as raw HTML and the "</code>" that is the next tag.
      if (raw_code_begin_ != kNoRawCode) {
        end_raw_code(html.substr(i, 7) == "</code>");
      }
      const size_t open = raw_code_open_length(html, i);
      if (open > 0) {
        for (size_t k = i; k < i + open; ++k) put(html[k]);
        raw_code_begin_ = out_.size();
        i += open - 1;
        continue;
      }
      const size_t n = block_tag_length(html, i);
      if (n > 0) {
        flush_opens();
        space_pending_ = false;
        if (raw_pre_ && !out_.empty() && out_.back() == ' ') out_.pop_back();
        const std::string_view tag = html.substr(i, n);
        const bool pre_close = tag == "</code></pre>";
        const bool pre_open = tag.substr(0, 10) == "<pre><code";
        if (pre_close) raw_pre_ = false;
        if (pre_open && !raw_pre_) {
          raw_pre_begin_ = out_.size();
          if (assume_pre_closed_) raw_pre_closed_later_ = true;
        }
        for (char t : tag) put(t);
        if (pre_open) raw_pre_ = true;
        after_block_tag_ = true;
        space_pending_ = false;
        i += n - 1;
        continue;
      }
    }
    if (c == '\0') {
      put_word(kReplacement);
    } else if (is_collapsed_space(c)) {
      put(c);
    } else {
      // The bytes up to the next tag, white space or U+0000 are written
      // whole, as put would write them one by one.
      size_t j = i + 1;
      while (j < html.size() && html[j] != '<' && html[j] != '\0' &&
             !is_collapsed_space(html[j])) {
        ++j;
      }
      put_word(html.substr(i, j - i));
      i = j - 1;
    }
  }
}

void MeaningSignature::put_verbatim(std::string_view text) {
  if (text.empty()) return;
  if (!pending_opens_.empty()) flush_opens();
  // The judge takes one space off after the tag that opens a code block,
  // even one of its content.
  if (code_block_start_ && text.front() == ' ') {
    text.remove_prefix(1);
  }
  code_block_start_ = false;
  if (text.empty()) return;
  if (space_pending_) {
    out_.push_back(' ');
    space_pending_ = false;
  }
  append_escaped(text, &out_);
  after_block_tag_ = false;
}

void MeaningSignature::put_code_literal(std::string_view content) {
  // A code span's white space is its text: each such character is spelled
  // as U+0000, its number and ";" (as the judge spells it), which nothing
  // collapses and no text can spell (the parser replaces U+0000).
  size_t i = 0;
  while (i < content.size()) {
    size_t j = i;
    while (j < content.size() && !is_code_space(content[j])) ++j;
    if (j > i) put_text(content.substr(i, j - i));
    if (j == content.size()) break;
    char spelled[5] = {'\0'};
    const int code = static_cast<unsigned char>(content[j]);
    size_t n = 1;
    if (code >= 10) spelled[n++] = static_cast<char>('0' + code / 10);
    spelled[n++] = static_cast<char>('0' + code % 10);
    spelled[n++] = ';';
    put_word(std::string_view(spelled, n));
    i = j + 1;
  }
}

void MeaningSignature::block_tag(std::string_view tag) {
  if (raw_code_begin_ != kNoRawCode) end_raw_code(false);
  if (!pending_opens_.empty()) flush_opens();
  space_pending_ = false;
  code_block_start_ = false;
  if (raw_pre_) {
    if (!out_.empty() && out_.back() == ' ') out_.pop_back();
    if (tag == "</code></pre>") raw_pre_ = false;
  }
  out_.append(tag);
  after_block_tag_ = true;
}

void MeaningSignature::flush_opens() {
  if (raw_code_begin_ != kNoRawCode) end_raw_code(false);
  for (uint8_t kind : pending_opens_) {
    out_.append(kOpenTags[kind & 1]);
  }
  pending_opens_.clear();
  pending_states_.clear();
  space_pending_ = false;
  after_block_tag_ = true;
}

void MeaningSignature::open_droppable(uint8_t kind) {
  pending_opens_.push_back(kind);
  pending_states_.push_back(static_cast<uint8_t>(
      (space_pending_ ? 1 : 0) | (after_block_tag_ ? 2 : 0)));
  // The space before a block tag goes, whether or not it is written.
  space_pending_ = false;
  after_block_tag_ = true;
}

void MeaningSignature::close_droppable(uint8_t kind) {
  if (!pending_opens_.empty()) {
    // Nothing was written inside: the block vanishes, and what stood
    // around it is as if it had not been there.
    const uint8_t state = pending_states_.back();
    pending_opens_.pop_back();
    pending_states_.pop_back();
    space_pending_ = (state & 1) != 0;
    after_block_tag_ = (state & 2) != 0;
    return;
  }
  block_tag(kCloseTags[kind & 1]);
}

std::string meaning_text(std::string_view source, const Document& doc) {
  MeaningSignature signature(MeaningSignature::Form::Text);
  signature.add_document(source, doc);
  signature.end_document();
  return signature.text();
}

uint64_t meaning_hash(std::string_view source, const Document& doc) {
  MeaningSignature signature(MeaningSignature::Form::Hash);
  signature.add_document(source, doc);
  return signature.hash();
}

namespace {

// Adds each piece of a parse to a signature.
class SignatureSink final : public EventSink {
 public:
  explicit SignatureSink(MeaningSignature* signature) : signature_(signature) {}
  void take(std::string_view source, const Document& piece) override {
    // A piece ends where a block ends, so no text in it waits for what
    // follows to know whether it ends its block.
    signature_->add_document(source, piece);
  }

 private:
  MeaningSignature* signature_;
};

}  // namespace

uint64_t parse_meaning_hash(std::string_view source, ParseScratch& scratch,
                            Flavor flavor) {
  MeaningSignature signature(MeaningSignature::Form::Hash);
  SignatureSink sink(&signature);
  parse_document_body(source, scratch, flavor, &sink);
  return signature.hash();
}

}  // namespace tidymark
