// Before a block is flattened: which character each emphasis delimiter is
// written with, and what the block's events show that its rewriting could
// put at risk (literal backticks, brackets beside a link, a first link
// whose text ends a label).
#include <cctype>

#include "formatter/escape.h"
#include "formatter/inline.h"

namespace tidymark {

namespace {

bool is_delimiter_event(const Event& e) {
  return (e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) &&
         (e.span() == SpanKind::Emphasis || e.span() == SpanKind::Strong);
}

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
  // In GFM an underscore run right after the domain of a URL or "www."
  // text keeps that text from being an autolink literal ("__http://m__":
  // the domain may not end in "_"); an asterisk does not.
  return gfm_ && c == '_' && after_literal_text(close.offset);
}

bool InlineWriter::after_literal_text(size_t pos) const {
  // The characters a domain may hold, back from `pos`, as far as a
  // literal's "www." or "://" could stand: only there does an underscore
  // count (after the domain, in a path, cmark-gfm trims either delimiter
  // off the literal's end). A link or any other punctuation before `pos`
  // ends the domain ("://[foo]_a_" holds none, whatever the link's end).
  const size_t from = pos > kLiteralLookBack ? pos - kLiteralLookBack : 0;
  size_t start = pos;
  while (start > from) {
    const unsigned char c = static_cast<unsigned char>(source_[start - 1]);
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c < 0x80) {
      break;
    }
    --start;
  }
  const std::string_view run = source_.substr(start, pos - start);
  return run.find("www.") != std::string_view::npos ||
         (start >= 3 && source_.substr(start - 3, 3) == "://");
}

void InlineWriter::choose_markers(const Document& doc, size_t begin,
                                  size_t end) {
  // Emphasis is written with "*" whatever the source used, except where a
  // delimiter touches another one ("*_a_*", "***a***", "_a_*b*"): there the
  // source's own characters are kept, since they are what keeps the runs
  // apart. Rewriting "_" as "*" elsewhere makes literal "*" in the same
  // block able to pair with the new delimiters, so those get escaped.
  // Filled at the first delimiter: most blocks have none, and a paragraph
  // of a million lines would hold a byte per event for nothing.
  markers_.clear();
  open_spans_.clear();
  escape_stars_ = false;
  const std::vector<Event>& events = doc.events;
  // A soft break folded into the event on the left keeps the two apart.
  auto touches = [&](size_t k) {
    return (k > begin && !events[k - 1].soft_break_after &&
            is_delimiter_event(events[k - 1])) ||
           (k + 1 < end && !events[k].soft_break_after &&
            is_delimiter_event(events[k + 1]));
  };
  literal_backticks_ = false;
  literal_tildes_ = false;
  run_events_.clear();
  runs_before_.assign(1, 0);
  runs_after_.clear();
  has_code_span_ = false;
  escape_openers_ = all_openers_;
  angle_destinations_left_ = 0;
  bool has_link = false;
  inner_bracket_risk_ = false;
  for (size_t k = begin; k < end; ++k) {
    const Event& e = events[k];
    // The text of an unmatched footnote reference is written as it was,
    // so its backticks and tildes are literal ones too.
    if (e.type == EventType::Text && (e.text() == TextKind::Normal ||
                                      e.text() == TextKind::FootnoteText)) {
      const std::string_view text = source_.substr(e.offset, e.length);
      if (text.find("~~") != std::string_view::npos) literal_tildes_ = true;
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
      // An autolink literal is its source text: no link end is written
      // for it, and its text is text like any other.
      if (is_autolink_literal(link.kind)) continue;
      has_link = true;
      if (link.kind == LinkKind::Uri || link.kind == LinkKind::Email) {
        // An autolink's text is written with its backticks and brackets
        // quoted or escaped: none of it is literal in the output.
        k = link_end(events, k, end);
        continue;
      }
      if (needs_angle_destination(link)) {
        escape_openers_ = true;
        ++angle_destinations_left_;
      }
    }
    if (!is_delimiter_event(e)) continue;
    if (e.type == EventType::EnterSpan) {
      if (markers_.empty()) markers_.assign((end - begin + 7) / 8, 0);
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
    if (out == '_') {
      for (const size_t at : {open - begin, k - begin}) {
        markers_[at >> 3] |= static_cast<uint8_t>(1u << (at & 7));
      }
    }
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
      if (is_autolink_literal(link.kind)) continue;
      if (e.type == EventType::EnterSpan &&
          (link.kind == LinkKind::Uri || link.kind == LinkKind::Email)) {
        k = link_end(events, k, end);  // its text is never literal in the output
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

}  // namespace tidymark
