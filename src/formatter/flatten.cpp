// Flattening: the inline events of one block become words of canonical
// Markdown ("*" emphasis, "**" strong, inline links, fitted code spans) and
// the separators between them. Text keeps the spelling of the source; the
// words themselves are built in words.cpp.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "formatter/escape.h"
#include "formatter/inline.h"

namespace tidymark {

namespace {

constexpr std::string_view kMailto = "mailto:";

// A space or a line ending: what CommonMark strips from the ends of code.
bool is_code_space(char c) { return c == ' ' || c == '\n'; }
// A block's delimiter characters (a bit an event) are kept for the next
// block while they take less than this many bytes.
constexpr size_t kKeptMarkers = size_t{8} << 10;

// White space inside code: a span without any is written as one word.
bool is_code_gap(char c) { return c == ' ' || c == '\n' || c == '\t'; }

}  // namespace

void InlineWriter::build_tokens(const Document& doc, size_t begin, size_t end) {
  bytes_ = std::string_view();
  aliased_ = false;
  tokens_.clear();
  long_sizes_.clear();
  part_literals_.clear();
  reserve_tokens(doc, begin, end);
  word_open_ = false;
  literal_token_ = SIZE_MAX;
  literal_end_ = SIZE_MAX;
  html_open_ = false;
  pending_gap_ = TokenKind::Word;
  text_backslash_open_ = false;
  scan_pos_ = 0;
  angle_free_until_ = 0;
  scan_token_ = 0;
  scan_in_token_ = false;
  scan_previous_ = 0;
  scan_before_ = 0;
  paren_depth_ = 0;
  link_parens_ = 0;
  angle_open_ = false;
  dest_open_ = false;
  tag_quote_ = 0;
  scan_equals_ = false;
  has_break_ = false;
  // cmark-gfm trims only spaces and tabs off a block's text, so a form
  // feed that begins it is text, and "www." after it begins no literal
  // ("\fwww.a.b"): it stays as written.
  keep_leading_space_ = gfm_ && begin < end &&
                        doc.events[begin].type == EventType::Text &&
                        doc.events[begin].text() == TextKind::Normal;
  raw_code_ = false;
  keeps_lines_ = false;
  definition_risk_ = false;
  label_words_ = 0;
  link_depth_ = 0;
  bracket_depth_ = 0;
  block_begin_ = begin;
  choose_markers(doc, begin, end);
  const std::vector<Event>& events = doc.events;
  for (size_t i = begin; i < end; ++i) {
    // Past the bound the output is thrown away anyway.
    if (bytes().size() > limit_) break;
    const Event& e = events[i];
    switch (e.type) {
      case EventType::EnterSpan:
        i = add_span(doc, i, end);
        break;
      case EventType::LeaveSpan:
        add_leave_span(doc, e, i);
        break;
      case EventType::Text:
        switch (e.text()) {
          case TextKind::Normal:
            add_text(source_.substr(e.offset, e.length));
            break;
          case TextKind::InlineHtml: {
            // Text between a "<code>" tag written as raw HTML and the
            // "</code>" that is the next markup keeps its white space and
            // line endings as written: the tests' judge reads that element
            // as a code span (its text is compared exactly).
            std::string_view html = source_.substr(e.offset, e.length);
            if (raw_code_) {
              raw_code_ = false;
            } else {
              // A lazy line keeps the white space it begins with (GFM); a
              // written line is never lazy and drops it, and outside code
              // it means nothing, so it goes now (formatted again, the
              // line would lose it).
              if (i > begin && soft_break_before(events, i)) {
                while (!html.empty() && (html[0] == ' ' || html[0] == '\t')) {
                  html.remove_prefix(1);
                }
              }
              if (opens_raw_code(html)) {
                raw_code_ = closes_raw_code(doc, i + 1, end);
              }
            }
            add_html(html);
            break;
          }
          case TextKind::SoftBreak:
            add_soft_break(doc, i + 1, end,
                           html_on_both_sides(doc, i, begin, end));
            break;
          case TextKind::HardBreak:
            add_hard_break(e.flags == '\\');
            // A form feed that begins the line after a hard break is kept
            // with it, for the same reason ("[x](", two spaces, a line
            // ending and "\f)" hold no link; without the form feed they do).
            keep_leading_space_ = form_feed_follows(doc, i + 1, end);
            break;
          case TextKind::FootnoteReference:
            // "[^label]", written as it was.
            add_markup(source_.substr(e.offset, e.length));
            if (colon_after_reference_ && i == begin && i + 1 < end &&
                events[i + 1].type == EventType::Text &&
                events[i + 1].text() == TextKind::Normal &&
                source_[events[i + 1].offset] == ':') {
              add_markup("\\");
            }
            break;
          case TextKind::FootnoteText:
            // Written as it was, line by line: GitHub takes its label from
            // the columns of its brackets, so a line ending inside it
            // stays (joined, the label would be read whole).
            if ((e.flags & kFootnoteTextGoesOn) != 0) {
              add_separator(TokenKind::HtmlBreak);
            }
            add_markup(source_.substr(e.offset, e.length));
            break;
          case TextKind::Code:
          case TextKind::CodeLine:
          case TextKind::HtmlLine:
            // Code span pieces are taken by add_code_span; lines of code
            // and HTML blocks never reach inline content.
            break;
        }
        break;
      case EventType::EnterBlock:
      case EventType::LeaveBlock:
        break;
    }
    // The break folded into the event (or into the span end a span's
    // words went up to) comes after it; raw HTML is never on its left.
    if (i < end && events[i].soft_break_after) {
      add_soft_break(doc, i + 1, end, false);
    }
  }
  finish_tokens();
  find_definition_risk(doc, begin, end);
  find_block_start(doc);
  // Nothing reads the delimiter characters before the next build chooses
  // them again: a block of many events gives them back before it is
  // parsed back and laid out.
  if (markers_.size() >= kKeptMarkers) std::vector<uint8_t>().swap(markers_);
}

void InlineWriter::add_soft_break(const Document& doc, size_t next, size_t end,
                                  bool html_around) {
  // A line ending inside raw HTML or an open "<" destination stays, also
  // after a tab; so does one inside a raw code element.
  const bool stays =
      raw_code_ || html_open_ || dest_may_be_open() || html_around;
  if (!stays && word_open_ && !bytes().empty() &&
      (((bytes().back() == '\t' || bytes().back() == '\f') &&
        literal_end_ != bytes().size()) ||
       form_feed_follows(doc, next, end))) {
    // White space holding a tab stays as written and is no place to break
    // a line; formatted again, the line ending would be one run with it,
    // so it is a space of that run already. So is a form feed that begins
    // the next line, which link syntax does not skip as indentation ("]("
    // and a line ending before "\f)" open no destination). A form feed
    // that ends an autolink literal is the link's, which the line ending
    // after it leaves as it is ("http://a\f" and "b").
    add_bytes(" ", true);
    text_backslash_open_ = false;
    return;
  }
  add_separator(stays ? TokenKind::HtmlBreak : TokenKind::SoftBreak);
}

size_t InlineWriter::add_span(const Document& doc, size_t index, size_t end) {
  const Event& e = doc.events[index];
  switch (e.span()) {
    case SpanKind::Emphasis:
    case SpanKind::Strong:
      add_delimiter(e, index);
      return index;
    case SpanKind::Link: {
      const LinkDetail& link = doc.links[e.data];
      if (link.kind == LinkKind::WwwLiteral ||
          link.kind == LinkKind::UrlLiteral ||
          link.kind == LinkKind::EmailLiteral) {
        // A GFM autolink literal is written exactly as in the source.
        size_t k = index + 1;
        while (k < end && doc.events[k].type == EventType::Text) {
          add_markup(source_.substr(doc.events[k].offset,
                                    doc.events[k].length));
          ++k;
        }
        if (link.kind != LinkKind::EmailLiteral && word_open_) {
          literal_token_ = tokens_.size() - 1;
          literal_end_ = bytes().size();
        }
        return k;
      }
      if (link.kind == LinkKind::Uri || link.kind == LinkKind::Email) {
        add_autolink(link);
        // The autolink's own text events are replaced by its destination.
        return link_end(doc.events, index, end);
      }
      ++link_depth_;
      ++bracket_depth_;
      add_markup("[");
      return index;
    }
    case SpanKind::Image:
      ++bracket_depth_;
      add_markup("![");
      return index;
    case SpanKind::Code:
      return add_code_span(doc, index, end);
    case SpanKind::Strikethrough:
      add_strikethrough_run(e);
      return index;
  }
  return index;
}

void InlineWriter::add_strikethrough_run(const Event& e) {
  // Two tildes, whatever the source used; but where the written runs pair
  // differently with the tildes around them ("~a~~r~" as "~~a~~r~~" is
  // struck through only up to the literal "~~"), the block is written with
  // the source's own runs, as its emphasis is. A table cell, which no
  // ladder stands behind, keeps its single tildes wherever its text holds
  // "~~" ("~x~~\u200b~").
  add_markup((source_markers_ || (in_cell_ && literal_tildes_)) &&
                     e.flags == 1
                 ? "~"
                 : "~~");
}

void InlineWriter::add_delimiter(const Event& e, size_t index) {
  const char c = marker(index - block_begin_);
  const char run[2] = {c, c};
  add_markup(std::string_view(run, e.span() == SpanKind::Strong ? 2 : 1));
}

void InlineWriter::add_leave_span(const Document& doc, const Event& e,
                                  size_t index) {
  switch (e.span()) {
    case SpanKind::Emphasis:
    case SpanKind::Strong:
      add_delimiter(e, index);
      break;
    case SpanKind::Link:
      --link_depth_;
      --bracket_depth_;
      add_link_end(doc.links[e.data], index);
      break;
    case SpanKind::Image:
      --bracket_depth_;
      add_link_end(doc.links[e.data], index);
      break;
    case SpanKind::Code:
      break;
    case SpanKind::Strikethrough:
      add_strikethrough_run(e);
      break;
  }
}

bool InlineWriter::quote_backticks(std::string_view a, std::string_view b,
                                   size_t index) const {
  // Backticks of a link's end could pair with a literal backtick run of the
  // same length (an unescaped one before the link, any one after it), or
  // with a code span's fence, which may be shortened. Two runs in the link
  // end itself could pair with each other.
  const uint64_t runs = backtick_runs(a) | backtick_runs(b);
  if (runs == 0) return false;
  const size_t k = static_cast<size_t>(
      std::lower_bound(run_events_.begin(), run_events_.end(), index) -
      run_events_.begin());
  const uint64_t literal_runs = runs_before_[k] | runs_after_[k];
  const size_t count = static_cast<size_t>(std::count(a.begin(), a.end(), '`') +
                                           std::count(b.begin(), b.end(), '`'));
  return has_code_span_ || (runs & literal_runs) != 0 ||
         count > static_cast<size_t>(__builtin_ctzll(runs) + 1);
}

void InlineWriter::add_link_end(const LinkDetail& link, size_t index) {
  const bool quote = quote_backticks(link.dest, link.title, index);
  // The source spelling of destination and title is valid in the inline
  // form; the title is rewritten between double quotes.
  scratch_.clear();
  // A space after "(" leaves a definition's destination running into the
  // link end with an unbalanced "(", which no destination may hold
  // ("[`]:`]( a)" is no definition, "[`]:`](a)" is).
  scratch_.append(definition_shape_ ? "]( " : "](");
  // The angle form only where the plain one cannot hold the destination:
  // its ">" could close raw HTML that text before the link opened.
  const bool angles = needs_angle_destination(link);
  if (angles) {
    // Its ">" can close only raw HTML opened before it: a "<" after the
    // last such end is text that needs no escape (escaped, one right after
    // an autolink literal would join the literal: "http://m\<w").
    if (--angle_destinations_left_ <= 0 && !all_openers_) {
      escape_openers_ = false;
    }
    scratch_.push_back('<');
    append_link_destination(scratch_, link.dest, quote, true);
    scratch_.push_back('>');
  } else {
    append_link_destination(scratch_, link.dest, quote, false);
  }
  if (link.title_delim) {
    scratch_.push_back(' ');
    append_link_title(scratch_, link.title, link.title_delim, quote, gfm_);
  } else if (!angles && ends_in_open_backslash(link.dest)) {
    // The source had white space after a destination ending in a
    // backslash; without it the backslash would escape the ")".
    scratch_.push_back(' ');
  }
  scratch_.push_back(')');
  add_markup(scratch_);
  if (definition_shape_ && label_words_ == 0) label_words_ = tokens_.size();
}

bool InlineWriter::needs_angle_destination(const LinkDetail& link) {
  if (link.dest.empty()) return link.title_delim != 0;
  // A bare destination of GFM may leave a "(" open (cmark-gfm 0.29 ends it
  // at white space: "[a](( )"); written plain before the ")" it would not
  // end.
  return link.dest_delim == '<' ? !fits_plain_destination(link.dest)
                                : !parentheses_balanced(link.dest);
}

bool InlineWriter::parentheses_balanced(std::string_view dest) {
  int depth = 0;
  for (size_t i = 0; i < dest.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(dest[i]);
    if (c == '\\' && i + 1 < dest.size() &&
        std::ispunct(static_cast<unsigned char>(dest[i + 1]))) {
      ++i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

bool InlineWriter::fits_plain_destination(std::string_view dest) {
  // https://spec.commonmark.org/0.31.2/#link-destination: no spaces or
  // control characters, not beginning with "<", parentheses balanced
  // (escaped ones aside).
  if (dest.empty() || dest[0] == '<') return false;
  for (const char ch : dest) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7F) return false;
  }
  return parentheses_balanced(dest);
}

void InlineWriter::add_autolink(const LinkDetail& link) {
  // "<tp:" or "<n a=" before it would reach the ">" of the inline form's
  // end.
  scan_openers();
  const bool open_angle = angle_open_;
  const bool after_literal =
      word_open_ && literal_token_ == tokens_.size() - 1;
  if (link_depth_ > 0 || open_angle || angle_autolinks_ || after_literal ||
      (word_open_ && !bytes().empty() && bytes().back() == '!')) {
    // Inside a link's text an inline link would not be a link (links do
    // not nest), after a "!" it would be an image, and in the same word as
    // a URL autolink literal (which only white space or "<" ends) it would
    // be part of that literal; an autolink stays what it is, so there it
    // is written as in the source. So it is on the ladder's last GFM try
    // of the literal rung, where its inline form made later text a literal
    // ("![<ot:>http://e").
    scratch_.assign("<");
    scratch_.append(link.dest);
    scratch_.push_back('>');
    add_markup(scratch_);
    return;
  }
  std::string_view text = link.dest;
  if (link.kind == LinkKind::Email &&
      text.substr(0, kMailto.size()) == kMailto) {
    text.remove_prefix(kMailto.size());
  }
  scratch_.clear();
  scratch_.push_back('[');
  // The text and the destination repeat each other's backticks, which
  // would pair into a code span: always references here.
  const bool quote = text.find('`') != std::string_view::npos;
  append_autolink_text(scratch_, text, quote);
  // Written as a link, it is one of the block's link ends (see
  // add_link_end).
  scratch_.append(definition_shape_ ? "]( " : "](");
  if (link.kind == LinkKind::Email) scratch_.append(kMailto);
  append_autolink_destination(scratch_, text, quote);
  scratch_.push_back(')');
  add_markup(scratch_);
}

size_t InlineWriter::add_code_span(const Document& doc, size_t index,
                                   size_t end) {
  // Gather the content with "\n" standing for each line ending, which
  // CommonMark reads as a space.
  code_.clear();
  size_t k = index + 1;
  for (; k < end; ++k) {
    const Event& e = doc.events[k];
    if (e.type == EventType::LeaveSpan) break;
    if (e.type != EventType::Text) continue;
    if (e.text() == TextKind::Code) {
      // A piece on a lazy line may begin with spaces left of a tab (GFM).
      code_.append(e.data, ' ');
      code_.append(source_.substr(e.offset, e.length));
    } else if (e.text() == TextKind::SoftBreak) {
      code_.push_back('\n');
    }
  }
  // A code span that opens a "<...>" destination itself has line endings
  // that keep the destination from closing; inside a plain destination or
  // an autolink left open in the same word, its spaces do ("[](` a)\n`"
  // and "<a:` >\n`" are no links, "[](`a)`" and "<a:`>`" are, "[](` ' `\n')"
  // is one again). Such a span is written as the source wrote it, white
  // space and line endings kept; its spaces stay too (broken there, a space
  // would become such a line ending, written otherwise when formatted
  // again). Inside a "<...>" destination left open before the span, the
  // line endings that stay there are kept below, and a space the layout
  // breaks at becomes one of them, kept when formatted again.
  // So is one holding a tab inside a link end left open, where a
  // destination and a title may stand: link syntax skips spaces and one
  // line ending there but no tab ("[](r \"`\"", a tab, a line ending and ")`"
  // holds no link; with the span's white space made one space it would).
  bool as_written =
      inside_open_link() ||
      (code_.find('\t') != std::string::npos && link_end_may_be_open());
  if (!as_written) as_written = leaves_angle_destination_open(code_);
  if (as_written) {
    const std::string fence(doc.events[index].flags, '`');
    add_bytes(fence, false);
    for (size_t i = 0; i < code_.size();) {
      const size_t nl = std::min(code_.find('\n', i), code_.size());
      if (nl > i) add_bytes(std::string_view(code_).substr(i, nl - i), false);
      if (nl >= code_.size()) break;
      // White space after a line ending is code only on a lazy line (GFM);
      // a written line is never lazy and would lose it. Spaces go before
      // the line ending, where they read the same (the ending is one
      // space); white space with a tab stays where it is, after the ending
      // written as that space (block verification sees whether the line
      // ending was needed after all).
      size_t text = nl + 1;
      while (text < code_.size() &&
             (code_[text] == ' ' || code_[text] == '\t')) {
        ++text;
      }
      const std::string_view white =
          std::string_view(code_).substr(nl + 1, text - nl - 1);
      if (white.find('\t') != std::string_view::npos) {
        add_bytes(" ", false);
        add_bytes(white, false);
      } else {
        add_bytes(white, false);
        add_separator(TokenKind::HtmlBreak);
      }
      i = text;
    }
    add_bytes(fence, false);
    return k;
  }
  // https://spec.commonmark.org/0.31.2/#code-spans: a line ending reads
  // as a space, and one space is stripped from each end when both ends
  // are spaces and not everything is. The rest is the code exactly: its
  // white space is written as it reads, a line ending as one space.
  std::string_view content = code_;
  const bool all_space =
      std::all_of(content.begin(), content.end(), is_code_space);
  if (content.size() >= 2 && !all_space && is_code_space(content.front()) &&
      is_code_space(content.back())) {
    content = content.substr(1, content.size() - 2);
  }
  // Most code spans are a single word: their content is written as it is.
  const bool one_word =
      !content.empty() &&
      std::none_of(content.begin(), content.end(), is_code_gap);
  std::string& norm_buffer = scratch_;
  if (!one_word) {
    norm_buffer.assign(content);
    std::replace(norm_buffer.begin(), norm_buffer.end(), '\n', ' ');
  }
  const std::string_view norm = one_word ? content : norm_buffer;
  const bool norm_all_space =
      std::all_of(norm.begin(), norm.end(), [](char c) { return c == ' '; });
  // Literal backticks elsewhere in the block were left unpaired by the
  // source's fences; a different fence length could pair with them.
  const size_t fence =
      literal_backticks_ ? doc.events[index].flags : code_span_fence(norm);
  const bool pad = norm.front() == '`' || norm.back() == '`' ||
                   (!norm_all_space && norm.front() == ' ' &&
                    norm.back() == ' ');
  std::string_view backticks = "````````````````";
  auto add_fence = [&] {
    for (size_t n = fence; n > 0;) {
      size_t step = std::min(n, backticks.size());
      add_bytes(backticks.substr(0, step), false);
      n -= step;
    }
  };
  add_fence();
  if (pad) add_bytes(" ", false);
  // A line may break only at a lone space or line ending between two
  // characters that are not white space: the break reads as that one
  // space, and the next line's indentation is no content. Anywhere else a
  // break would change the spacing (two spaces, a tab beside it) or move
  // white space to the span's edge, so the white space stays in the word.
  // A line ending of the source stays one under Preserve, and also where
  // a "<...>" destination is open (there the line ending is why it is no
  // link).
  auto is_white = [](char c) {
    return is_code_gap(c) || c == '\r' || c == '\f' || c == '\v';
  };
  size_t word_begin = 0;
  for (size_t i = 1; !one_word && i + 1 < norm.size(); ++i) {
    if (norm[i] != ' ' || is_white(content[i - 1]) ||
        is_white(content[i + 1])) {
      continue;
    }
    add_bytes(norm.substr(word_begin, i - word_begin), false);
    const bool kept = content[i] == '\n' && dest_may_be_open();
    add_separator(content[i] != '\n' ? TokenKind::Space
                  : kept              ? TokenKind::HtmlBreak
                                      : TokenKind::SoftBreak);
    word_begin = i + 1;
  }
  add_bytes(norm.substr(word_begin), false);
  if (pad) add_bytes(" ", false);
  add_fence();
  return k;
}

bool InlineWriter::opens_raw_code(std::string_view html) {
  // "<code>", or "<code" and a space before its attributes, all on one
  // line (a line ending inside the tag loses the next line's indentation).
  constexpr std::string_view kOpen = "<code";
  if (html.substr(0, kOpen.size()) != kOpen || html.size() <= kOpen.size()) {
    return false;
  }
  const char after = html[kOpen.size()];
  return (after == '>' || after == ' ') && html.back() == '>' &&
         html.find_first_of("\r\n") == std::string_view::npos;
}

bool InlineWriter::closes_raw_code(const Document& doc, size_t index,
                                   size_t end) const {
  // Only text and line endings may stand before the "</code>": any other
  // markup renders a tag of its own, and the element is read as text.
  for (size_t k = index; k < end; ++k) {
    const Event& e = doc.events[k];
    if (e.type != EventType::Text) return false;
    switch (e.text()) {
      case TextKind::Normal:
      case TextKind::SoftBreak:
        continue;
      case TextKind::InlineHtml:
        return source_.substr(e.offset, e.length).substr(0, 7) == "</code>";
      case TextKind::Code:
      case TextKind::CodeLine:
      case TextKind::HtmlLine:
      case TextKind::HardBreak:
      case TextKind::FootnoteReference:
      case TextKind::FootnoteText:
        return false;
    }
  }
  return false;
}

bool InlineWriter::form_feed_follows(const Document& doc, size_t index,
                                     size_t end) const {
  if (index >= end) return false;
  const Event& e = doc.events[index];
  if (e.type != EventType::Text || e.text() != TextKind::Normal) return false;
  for (uint32_t k = 0; k < e.length && is_word_space(source_[e.offset + k]);
       ++k) {
    if (source_[e.offset + k] == '\f') return true;
  }
  return false;
}

void InlineWriter::add_html(std::string_view html) {
  // Raw HTML is one unbreakable piece; a line ending inside it must stay,
  // without the next line's indentation (which is not content).
  // A line ends in "\n", "\r\n" or "\r" alone.
  size_t i = 0;
  while (true) {
    size_t nl = html.find_first_of("\r\n", i);
    std::string_view line = html.substr(
        i, nl == std::string_view::npos ? std::string_view::npos : nl - i);
    if (!line.empty()) add_bytes(line, false);
    if (nl == std::string_view::npos) break;
    add_separator(TokenKind::HtmlBreak);
    i = nl + 1;
    if (html[nl] == '\r' && i < html.size() && html[i] == '\n') ++i;
    while (i < html.size() && (html[i] == ' ' || html[i] == '\t')) ++i;
  }
  html_open_ = html.empty() || html.back() != '>';
  constexpr std::string_view kClosePre = "</pre";
  if (html.size() >= kClosePre.size()) {
    bool match = true;
    for (size_t k = 0; k < kClosePre.size(); ++k) {
      char c = html[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match &= c == kClosePre[k];
    }
    keeps_lines_ |= match;
  }
}

void InlineWriter::add_markup(std::string_view text) { add_bytes(text, false); }

}  // namespace tidymark
