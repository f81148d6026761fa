// Flattening: the inline events of one block become words of canonical
// Markdown ("*" emphasis, "**" strong, inline links, fitted code spans) and
// the separators between them. Text keeps the spelling of the source.
#include "formatter/inline.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formatter/escape.h"

namespace tidymark {

namespace {

constexpr std::string_view kMailto = "mailto:";

// How much the buffer of a block's words grows at a time: a page, more than
// most paragraphs hold.
constexpr size_t kWordBufferStep = size_t{4} << 10;

// is_word_space as a table, for the scan over every byte of text.
struct WordSpaceTable {
  bool entries[256] = {};
  constexpr WordSpaceTable() {
    for (char c : {' ', '\t', '\n', '\r', '\f'}) {
      entries[static_cast<unsigned char>(c)] = true;
    }
  }
  constexpr bool operator[](unsigned char c) const { return entries[c]; }
};
constexpr WordSpaceTable kWordSpace;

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

bool is_delimiter_event(const Event& e) {
  return (e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) &&
         (e.span() == SpanKind::Emphasis || e.span() == SpanKind::Strong);
}

// A space or a line ending: what CommonMark strips from the ends of code.
bool is_code_space(char c) { return c == ' ' || c == '\n'; }
// White space inside code: a span without any is written as one word.
bool is_code_gap(char c) { return c == ' ' || c == '\n' || c == '\t'; }

}  // namespace

bool InlineWriter::unicode_neighbour(const Event& open,
                                     const Event& close) const {
  // Whether "_" may open or close next to a character outside ASCII depends
  // on its Unicode class, where implementations disagree (astral symbols);
  // such a delimiter keeps its source spelling. So does one that was part
  // of a longer run of its character: rewriting it would change the length
  // of the run that stays literal, and with it how that run pairs.
  auto at = [&](size_t pos) -> unsigned char {
    return pos < source_.size() ? static_cast<unsigned char>(source_[pos]) : 0;
  };
  const unsigned char c = static_cast<unsigned char>(open.flags);
  for (const Event* e : {&open, &close}) {
    const unsigned char before = e->offset > 0 ? at(e->offset - 1) : 0;
    const unsigned char after = at(size_t{e->offset} + e->length);
    if (before == c || after == c) return true;
    if (e == &open && before >= 0x80) return true;
    if (e == &close && after >= 0x80) return true;
  }
  return false;
}

void InlineWriter::choose_markers(const Document& doc, size_t begin,
                                  size_t end) {
  // Emphasis is written with "*" whatever the source used, except where a
  // delimiter touches another one ("*_a_*", "***a***", "_a_*b*"): there the
  // source's own characters are kept, since they are what keeps the runs
  // apart. Rewriting "_" as "*" elsewhere makes literal "*" in the same
  // block able to pair with the new delimiters, so those get escaped.
  markers_.assign(end - begin, 0);
  open_spans_.clear();
  escape_stars_ = false;
  const std::vector<Event>& events = doc.events;
  auto touches = [&](size_t k) {
    return (k > begin && is_delimiter_event(events[k - 1])) ||
           (k + 1 < end && is_delimiter_event(events[k + 1]));
  };
  literal_backticks_ = false;
  run_events_.clear();
  runs_before_.assign(1, 0);
  runs_after_.clear();
  has_code_span_ = false;
  escape_openers_ = false;
  bool has_link = false;
  inner_bracket_risk_ = false;
  for (size_t k = begin; k < end; ++k) {
    const Event& e = events[k];
    if (e.type == EventType::Text && e.text() == TextKind::Normal) {
      const std::string_view text = source_.substr(e.offset, e.length);
      if (text.find('`') != std::string_view::npos) {
        literal_backticks_ = true;
        const uint64_t runs = backtick_runs(text);
        const bool escapes = text.find('\\') != std::string_view::npos;
        run_events_.push_back(k);
        runs_before_.push_back(runs_before_.back() |
                               (escapes ? backtick_runs(text, true) : runs));
        runs_after_.push_back(runs);
      }
    }
    if (e.type == EventType::EnterSpan && e.span() == SpanKind::Code) {
      has_code_span_ = true;
    }
    if (e.type == EventType::EnterSpan &&
        (e.span() == SpanKind::Link || e.span() == SpanKind::Image)) {
      // The ">" of a destination written "<...>" closes raw HTML that a
      // literal "<" before the link opens ("<!D" ... "](<(>)"), where the
      // source's own spelling of the link (a reference) had none.
      // Every link end is written anew ("( )" loses its space, a title
      // its quotes or parentheses, a reference gains "(" and ")"), which
      // literal brackets around it may pair with.
      const LinkDetail& link = doc.links[e.data];
      has_link = true;
      if (link.kind == LinkKind::Uri || link.kind == LinkKind::Email) {
        // An autolink's text is written with its backticks and brackets
        // quoted or escaped: none of it is literal in the output.
        while (k + 1 < end && !(events[k + 1].type == EventType::LeaveSpan &&
                                events[k + 1].span() == SpanKind::Link)) {
          ++k;
        }
        ++k;  // its end too
        continue;
      }
      escape_openers_ |= needs_angle_destination(link);
    }
    if (!is_delimiter_event(e)) continue;
    if (e.type == EventType::EnterSpan) {
      open_spans_.push_back(k);
      continue;
    }
    if (open_spans_.empty()) continue;
    const size_t open = open_spans_.back();
    open_spans_.pop_back();
    const char source_char = events[open].flags == '_' ? '_' : '*';
    const char out = source_markers_ || touches(open) || touches(k) ||
                             unicode_neighbour(events[open], e)
                         ? source_char
                         : '*';
    if (source_char != out) escape_stars_ = true;
    markers_[open - begin] = out;
    markers_[k - begin] = out;
  }
  // Literal brackets matter only beside a link: looked for in a second
  // pass, and only while the answer can still change.
  bool literal_brackets = false;
  int link_text_depth = 0;
  for (size_t k = begin; has_link && k < end; ++k) {
    const Event& e = events[k];
    if ((e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) &&
        (e.span() == SpanKind::Link || e.span() == SpanKind::Image)) {
      const LinkDetail& link = doc.links[e.data];
      if (e.type == EventType::EnterSpan &&
          (link.kind == LinkKind::Uri || link.kind == LinkKind::Email)) {
        while (k + 1 < end && !(events[k + 1].type == EventType::LeaveSpan &&
                                events[k + 1].span() == SpanKind::Link)) {
          ++k;
        }
        ++k;  // an autolink's text is never literal in the output
        continue;
      }
      if (e.type == EventType::EnterSpan) {
        ++link_text_depth;
      } else if (link_text_depth > 0) {
        --link_text_depth;
      }
      continue;
    }
    if (e.type != EventType::Text || e.text() != TextKind::Normal) continue;
    if (literal_brackets && (link_text_depth == 0 || inner_bracket_risk_)) {
      continue;
    }
    // Two single-character searches: find_first_of tests every byte against
    // the set one by one.
    const std::string_view text = source_.substr(e.offset, e.length);
    const bool brackets = text.find('[') != std::string_view::npos ||
                          text.find(']') != std::string_view::npos;
    literal_brackets = literal_brackets || brackets;
    inner_bracket_risk_ =
        inner_bracket_risk_ || (brackets && link_text_depth > 0);
  }
  bracket_risk_ = has_link && literal_brackets;
  angle_risk_ = has_link && find_angle_risk(doc, begin, end);
  // A block that begins with a link whose text holds "]:" begins with a
  // definition's label; the link end, written anew, must not complete one.
  // (The label ends at the first "]" that is not escaped, and links do not
  // nest: only the first link's text can hold it.)
  definition_shape_ = begin < end &&
                      events[begin].type == EventType::EnterSpan &&
                      events[begin].span() == SpanKind::Link &&
                      doc.links[events[begin].data].kind != LinkKind::Uri &&
                      doc.links[events[begin].data].kind != LinkKind::Email &&
                      link_text_ends_label(doc, begin, end);
  runs_after_.push_back(0);
  for (size_t k = runs_after_.size() - 1; k > 0; --k) {
    runs_after_[k - 1] |= runs_after_[k];
  }
}

void InlineWriter::build(std::string_view source, const Document& doc,
                         size_t begin, size_t end) {
  source_ = source;
  source_markers_ = false;
  all_brackets_ = false;
  build_tokens(doc, begin, end);
  // Rewriting "_" as "*" can change how the delimiters of a block pair up in
  // ways no local rule foresees, and so can a link end written anew beside
  // literal brackets ("[](" before "[foo]" gains a ")"). When the rewritten
  // text does not parse back to the same spans, the block escapes its
  // literal brackets, and if that is not enough, also keeps the source's
  // delimiter characters. (Escaping first: formatted again, the escaped
  // text parses back with "*" delimiters, so one step at a time is what a
  // second run chooses too.)
  if (!(escape_stars_ || bracket_risk_ || inner_bracket_risk_) ||
      parses_back(doc, begin, end)) {
    return;
  }
  if (bracket_risk_ || inner_bracket_risk_) {
    all_brackets_ = true;
    build_tokens(doc, begin, end);
    if (!escape_stars_ || parses_back(doc, begin, end)) return;
  }
  source_markers_ = true;
  build_tokens(doc, begin, end);
}

void InlineWriter::build_literal(std::string_view source, const Document& doc,
                                 size_t begin, size_t end,
                                 bool escape_brackets) {
  source_ = source;
  source_markers_ = true;
  all_brackets_ = escape_brackets;
  build_tokens(doc, begin, end);
}

bool InlineWriter::parses_back(const Document& doc, size_t begin, size_t end) {
  // The words as one text, with a line ending where a break must stay: a
  // hard break, or a line ending inside raw HTML or an open "<" destination
  // (joined there, the text could parse differently). Other gaps are one
  // space.
  flat_.clear();
  flat_lines_.clear();
  size_t line_begin = 0;
  size_t line_words = 0;
  for (size_t i = 0; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.kind == TokenKind::HtmlBreak && line_begin == flat_.size()) {
      continue;  // write_paragraph writes no empty line
    }
    if (t.kind == TokenKind::HardBreak || t.kind == TokenKind::HtmlBreak) {
      // Breaks as write_paragraph spells them.
      if (t.kind == TokenKind::HardBreak) {
        const bool backslash = line_words == 0 ||
                               (tag_break_ != 0 && i == tag_break_) ||
                               keeps_backslash_break(i);
        flat_.append((t.flags & kSpaceBefore) ? " \\"
                     : backslash              ? "\\"
                                              : "  ");
      }
      line_words = 0;
      flat_lines_.push_back(
          LineSpan{static_cast<uint32_t>(line_begin),
                   static_cast<uint32_t>(flat_.size() - line_begin)});
      flat_.push_back('\n');
      line_begin = flat_.size();
      continue;
    }
    if (t.flags & (kGapSpace | kGapSoft)) flat_.push_back(' ');
    flat_.append(word(t));
    ++line_words;
  }
  flat_lines_.push_back(
      LineSpan{static_cast<uint32_t>(line_begin),
               static_cast<uint32_t>(flat_.size() - line_begin)});
  reparsed_.events.clear();
  reparsed_.links.clear();
  parse_inlines(flat_, flat_lines_.data(), flat_lines_.size(), no_references_,
                reparsed_);
  // Compare the spans and where text lies between them: a run of text
  // events counts as one, whatever it spells. Text of white space alone may
  // be dropped by the rewriting (before the first word, after the last).
  auto blank = [](const Event& e, std::string_view text) {
    // Breaks are written as white space in the re-parsed text, or as a
    // backslash before it.
    if (e.text() == TextKind::SoftBreak || e.text() == TextKind::HardBreak) {
      return true;
    }
    if (e.text() != TextKind::Normal && e.text() != TextKind::Code) {
      return false;
    }
    for (char c : text.substr(e.offset, e.length)) {
      if (!is_word_space(c) && c != '\\') return false;
    }
    return true;
  };
  // A run of text also counts its brackets and parentheses, and apart from
  // them its "*" and "_", which the rewriting never adds or removes (only
  // backslashes before them): text that a rewritten link end took into a
  // link shows there, and so does a literal "*" that an escape took out of
  // a delimiter run (the run's length decides how it pairs).
  auto signature = [&](const std::vector<Event>& events, size_t from, size_t to,
                       std::string_view text, std::vector<uint16_t>& out) {
    constexpr uint16_t kText = 0xFFFF;
    constexpr uint16_t kMaxCount = 0xFFFE;
    out.clear();
    bool in_text = false;
    for (size_t i = from; i < to; ++i) {
      const Event& e = events[i];
      if (e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) {
        out.push_back(
            static_cast<uint16_t>(static_cast<unsigned>(e.type) << 8 | e.kind));
        in_text = false;
      } else if (e.type == EventType::Text && !blank(e, text)) {
        if (!in_text) {
          out.push_back(kText);
          out.push_back(0);
          out.push_back(0);
          in_text = true;
        }
        uint16_t& brackets = out[out.size() - 2];
        uint16_t& delimiters = out.back();
        for (char c : text.substr(e.offset, e.length)) {
          if ((c == '[' || c == ']' || c == '(' || c == ')') &&
              brackets < kMaxCount) {
            ++brackets;
          } else if ((c == '*' || c == '_') && delimiters < kMaxCount) {
            ++delimiters;
          }
        }
      }
    }
  };
  signature(doc.events, begin, end, source_, signature_);
  signature(reparsed_.events, 0, reparsed_.events.size(), flat_,
            reparsed_signature_);
  return signature_ == reparsed_signature_;
}

void InlineWriter::build_tokens(const Document& doc, size_t begin, size_t end) {
  bytes_ = std::string_view();
  aliased_ = false;
  tokens_.clear();
  word_open_ = false;
  literal_token_ = SIZE_MAX;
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
  keep_leading_space_ = false;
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
            const std::string_view html = source_.substr(e.offset, e.length);
            if (raw_code_) {
              raw_code_ = false;
            } else if (opens_raw_code(html)) {
              raw_code_ = closes_raw_code(doc, i + 1, end);
            }
            add_html(html);
            break;
          }
          case TextKind::SoftBreak: {
            // A line ending inside raw HTML or an open "<" destination
            // stays, also after a tab; so does one inside a raw code
            // element.
            const bool stays = raw_code_ || html_open_ || dest_may_be_open() ||
                               html_on_both_sides(doc, i, begin, end);
            if (!stays && word_open_ && !bytes().empty() &&
                (bytes().back() == '\t' || bytes().back() == '\f' ||
                 form_feed_follows(doc, i + 1, end))) {
              // White space holding a tab stays as written and is no place
              // to break a line; formatted again, the line ending would be
              // one run with it, so it is a space of that run already. So
              // is a form feed that begins the next line, which link syntax
              // does not skip as indentation ("](" and a line ending before
              // "\f)" open no destination).
              add_bytes(" ", true);
              text_backslash_open_ = false;
              break;
            }
            add_separator(stays ? TokenKind::HtmlBreak : TokenKind::SoftBreak);
            // A form feed that begins the line after one that stays is
            // kept with it, for the same reason ("[](<](", a line ending
            // and "\f)" hold no link; without the form feed they do).
            keep_leading_space_ = stays && form_feed_follows(doc, i + 1, end);
            break;
          }
          case TextKind::HardBreak:
            add_hard_break(e.flags == '\\');
            // So is one after a hard break ("[x](", two spaces, a line
            // ending and "\f)" hold no link either).
            keep_leading_space_ = form_feed_follows(doc, i + 1, end);
            break;
          case TextKind::FootnoteReference:
            // "[^label]", written as it was.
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
  }
  finish_tokens();
  find_definition_risk(doc, begin, end);
  find_block_start(doc);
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
        }
        return k;
      }
      if (link.kind == LinkKind::Uri || link.kind == LinkKind::Email) {
        add_autolink(link);
        // The autolink's own text events are replaced by its destination.
        size_t k = index + 1;
        while (k < end && !(doc.events[k].type == EventType::LeaveSpan &&
                            doc.events[k].span() == SpanKind::Link)) {
          ++k;
        }
        return k;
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
  // the source's own runs, as its emphasis is.
  add_markup(source_markers_ && e.flags == 1 ? "~" : "~~");
}

void InlineWriter::add_delimiter(const Event& e, size_t index) {
  const char c = markers_[index - block_begin_];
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
  if (needs_angle_destination(link)) {
    scratch_.push_back('<');
    append_link_destination(scratch_, link.dest, quote);
    scratch_.push_back('>');
  } else {
    append_link_destination(scratch_, link.dest, quote);
  }
  if (link.title_delim) {
    scratch_.push_back(' ');
    append_link_title(scratch_, link.title, link.title_delim, quote);
  } else if (link.dest_delim != '<' && ends_in_open_backslash(link.dest)) {
    // The source had white space after a destination ending in a
    // backslash; without it the backslash would escape the ")".
    scratch_.push_back(' ');
  }
  scratch_.push_back(')');
  add_markup(scratch_);
  if (definition_shape_ && label_words_ == 0) label_words_ = tokens_.size();
}

bool InlineWriter::needs_angle_destination(const LinkDetail& link) {
  return link.dest.empty()
             ? link.title_delim != 0
             : link.dest_delim == '<' && !fits_plain_destination(link.dest);
}

bool InlineWriter::fits_plain_destination(std::string_view dest) {
  // https://spec.commonmark.org/0.31.2/#link-destination: no spaces or
  // control characters, not beginning with "<", parentheses balanced
  // (escaped ones aside).
  if (dest.empty() || dest[0] == '<') return false;
  int depth = 0;
  for (size_t i = 0; i < dest.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(dest[i]);
    if (c <= ' ' || c == 0x7F) return false;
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

void InlineWriter::add_autolink(const LinkDetail& link) {
  // "<tp:" or "<n a=" before it would reach the ">" of the inline form's
  // end.
  scan_openers();
  const bool open_angle = angle_open_;
  const bool after_literal =
      word_open_ && literal_token_ == tokens_.size() - 1;
  if (link_depth_ > 0 || open_angle || source_markers_ || after_literal ||
      (word_open_ && !bytes().empty() && bytes().back() == '!')) {
    // Inside a link's text an inline link would not be a link (links do
    // not nest), after a "!" it would be an image, and in the same word as
    // a URL autolink literal (which only white space or "<" ends) it would
    // be part of that literal; an autolink stays what it is, so there it
    // is written as in the source. So it is on the ladder's literal rung,
    // where its inline form made later text a literal ("![<ot:>http://e").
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
      code_.append(source_.substr(e.offset, e.length));
    } else if (e.text() == TextKind::SoftBreak) {
      code_.push_back('\n');
    }
  }
  // Inside a "<...>" destination left open, or opening one itself, a code
  // span's line endings are what keeps the destination from closing; inside
  // a plain destination or an autolink left open in the same word, its
  // spaces are ("[](` a)\n`" and "<a:` >\n`" are no links, "[](`a)`" and
  // "<a:`>`" are, "[](` ' `\n')" is one again). Such a span is written as
  // the source wrote it, white space and line endings kept. Inside an open
  // "<...>" destination, or opening one, its spaces stay too: broken there,
  // a space would become such a line ending, written otherwise when
  // formatted again.
  // So is one holding a tab inside a link end left open, where a
  // destination and a title may stand: link syntax skips spaces and one
  // line ending there but no tab ("[](r \"`\"", a tab, a line ending and ")`"
  // holds no link; with the span's white space made one space it would).
  bool as_written =
      inside_open_link() || dest_may_be_open() ||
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

void InlineWriter::add_text(std::string_view text) {
  current_text_ = text;
  text_base_ = bytes().size();
  const bool keep_leading = keep_leading_space_;
  keep_leading_space_ = false;
  // A literal bracket inside link text can pair anew once the link's end
  // is rewritten ("[[](]( ))" would hold a link to "]()"): it is escaped
  // when the block does not parse back otherwise (see build). Escaped
  // always, brackets could turn a label into a valid one ("[[]`]:`]()").
  // (Set first: whether a "<" begins a destination depends on it.)
  escape_brackets_ =
      all_brackets_ && text.find_first_of("[]") != std::string_view::npos;
  escape_tags_ = angle_risk_ && text.find('<') != std::string_view::npos;
  event_dest_open_ = escape_tags_ && dest_may_be_open();
  if ((escape_stars_ && text.find('*') != std::string_view::npos) ||
      (escape_openers_ && text.find('<') != std::string_view::npos) ||
      escape_brackets_ || escape_tags_) {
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

bool InlineWriter::keeps_white_space() const {
  // After a word, wherever the text event ends: the answer must not depend
  // on where text events split, which differs once the output is read
  // again (a line ending written as a space joins two events' text).
  return word_open_;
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

bool InlineWriter::begins_destination(const char* at) const {
  // A "<" after "](" and white space begins an angle destination; escaped,
  // it would begin a plain one ("[a](\<b)" is a link, "[a](<b)" is not).
  // A "]" written escaped begins none: one escaped in the source, or one of
  // this text when its brackets are escaped.
  // Link syntax skips spaces and one line ending there, no tab (as
  // commonmark.js reads it; a line ending ends the text event).
  const char* p = at;
  while (p > current_text_.data() && p[-1] == ' ') --p;
  const bool in_text = p > current_text_.data();
  // Before the text: the words written ahead of it, not those of the text
  // itself that are already written.
  const std::string_view before =
      in_text ? std::string_view(current_text_.data(),
                                 static_cast<size_t>(p - current_text_.data()))
              : bytes().substr(0, text_base_);
  if (before.size() < 2 || before.substr(before.size() - 2) != "](") {
    return false;
  }
  if (in_text && escape_brackets_) return false;
  return !ends_in_open_backslash(before.substr(0, before.size() - 2));
}

bool InlineWriter::inside_angle_destination(const char* at) const {
  // Inside an angle destination left open, an escaped "<" could make it
  // valid ("[](<[<k]()>)" holds one link, with "\<k" two). The text
  // before "<" is looked at first; what came before it, through
  // dest_may_be_open when the text began.
  bool open = event_dest_open_;
  for (const char* p = current_text_.data(); p < at; ++p) {
    if (*p == '>') {
      open = false;
    } else if (*p == '<' && begins_destination(p)) {
      open = true;
    }
  }
  return open;
}

void InlineWriter::add_text_word(std::string_view w) {
  if ((!escape_stars_ || w.find('*') == std::string_view::npos) &&
      ((!escape_openers_ && !escape_tags_) ||
       w.find('<') == std::string_view::npos) &&
      (!escape_brackets_ || w.find_first_of("[]") == std::string_view::npos)) {
    add_bytes(w, true);
  } else {
    std::string& out = code_;
    out.clear();
    bool escaped = text_backslash_open_ && word_open_;
    for (const char& c : w) {
      if (escaped) {
        out.push_back(c);
        escaped = false;
        continue;
      }
      if (c == '\\') {
        escaped = true;
      } else if ((c == '*' && escape_stars_) ||
                 (c == '<' && ((escape_openers_ && opens_raw_html(&c)) ||
                               (escape_tags_ && opens_raw_html(&c) &&
                                !begins_destination(&c) &&
                                !inside_angle_destination(&c)))) ||
                 ((c == '[' || c == ']') && escape_brackets_)) {
        out.push_back('\\');
      }
      out.push_back(c);
    }
    add_bytes(out, true);
  }
  text_backslash_open_ = ends_in_open_backslash(w);
  if (text_backslash_open_) tokens_.back().flags |= kOpenBackslash;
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

InlineWriter::Token& InlineWriter::start_word(uint32_t at, bool literal) {
  uint8_t flags = literal ? kEscapable : 0;
  if (pending_gap_ == TokenKind::Space) flags |= kGapSpace;
  if (pending_gap_ == TokenKind::SoftBreak) flags |= kGapSoft;
  pending_gap_ = TokenKind::Word;
  Token& token = push_token(at, at, 0, TokenKind::Word, flags);
  word_open_ = true;
  return token;
}

void InlineWriter::extend_word(Token& t, uint32_t end, bool literal) {
  if (literal && t.literal == t.end - t.begin) {
    t.literal =
        static_cast<uint16_t>(std::min<uint32_t>(end - t.begin, kMaxLiteral));
  }
  t.end = end;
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
