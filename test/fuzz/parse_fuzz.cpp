// libFuzzer target for the parser alone: every byte string is a document, so
// parsing must never crash, and the event list must be well formed whatever
// the input: blocks and spans nest, every range lies inside the source, every
// link index is valid and every link string points into live memory. A
// source that is parsed as its blocks close must give the events of the
// parse that builds the whole tree first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "parser/block_parser.h"
#include "parser/events.h"
#include "parser/parser.h"

namespace {

using tidymark::BlockKind;
using tidymark::Document;
using tidymark::Event;
using tidymark::EventType;
using tidymark::SpanKind;
using tidymark::TextKind;

[[noreturn]] void fail(const char* what, size_t index) {
  std::fprintf(stderr, "parse_fuzz: %s (event %zu)\n", what, index);
  std::abort();
}

// Reads every byte of a view so that AddressSanitizer reports a view into
// freed or foreign memory, and checks that it lies in the source or in the
// document's own string storage.
void check_string(std::string_view s, std::string_view source,
                  const Document& doc, size_t index) {
  volatile unsigned sum = 0;
  for (char c : s) sum = sum + static_cast<unsigned char>(c);
  if (s.empty()) return;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  if (begin >= source.data() && end <= source.data() + source.size()) return;
  for (const std::string& owned : doc.strings) {
    if (begin >= owned.data() && end <= owned.data() + owned.size()) return;
  }
  fail("link string outside the source and the document's strings", index);
}

struct Open {
  EventType type;
  uint8_t kind;
};

void check_events(std::string_view source, const Document& doc) {
  std::vector<Open> stack;
  for (size_t i = 0; i < doc.events.size(); ++i) {
    const Event& e = doc.events[i];
    if (uint64_t{e.offset} + e.length > source.size()) {
      fail("range past the end of the source", i);
    }
    switch (e.type) {
      case EventType::EnterBlock:
        if (!stack.empty() && stack.back().type == EventType::EnterSpan) {
          fail("block opened inside a span", i);
        }
        stack.push_back({e.type, e.kind});
        break;
      case EventType::EnterSpan:
        if (stack.empty()) fail("span outside every block", i);
        if (e.span() == SpanKind::Link || e.span() == SpanKind::Image) {
          if (e.data >= doc.links.size()) fail("link index out of range", i);
        }
        stack.push_back({e.type, e.kind});
        break;
      case EventType::LeaveBlock:
      case EventType::LeaveSpan: {
        const EventType opener = e.type == EventType::LeaveBlock
                                     ? EventType::EnterBlock
                                     : EventType::EnterSpan;
        if (stack.empty() || stack.back().type != opener ||
            stack.back().kind != e.kind) {
          fail("leave event does not match the open element", i);
        }
        stack.pop_back();
        break;
      }
      case EventType::Text: {
        if (stack.empty()) fail("text outside every block", i);
        const Open& top = stack.back();
        const bool in_code_block =
            top.type == EventType::EnterBlock &&
            static_cast<BlockKind>(top.kind) == BlockKind::CodeBlock;
        const bool in_html_block =
            top.type == EventType::EnterBlock &&
            static_cast<BlockKind>(top.kind) == BlockKind::HtmlBlock;
        if ((e.text() == TextKind::CodeLine) != in_code_block) {
          fail("code line outside a code block, or other text in one", i);
        }
        if ((e.text() == TextKind::HtmlLine) != in_html_block) {
          fail("HTML line outside an HTML block, or other text in one", i);
        }
        const bool in_code_span =
            top.type == EventType::EnterSpan &&
            static_cast<SpanKind>(top.kind) == SpanKind::Code;
        if (in_code_span && e.text() != TextKind::Code &&
            e.text() != TextKind::SoftBreak) {
          fail("code span holds text that is not code", i);
        }
        if (e.text() == TextKind::Code && !in_code_span) {
          fail("code text outside a code span", i);
        }
        break;
      }
    }
    // A soft break is folded into the normal text or span end before it
    // exactly where that event ends at the line ending.
    const bool foldable =
        (e.type == EventType::Text && e.text() == TextKind::Normal) ||
        e.type == EventType::LeaveSpan;
    if (e.soft_break_after) {
      const size_t at = size_t{e.offset} + e.length;
      if (!foldable) fail("soft break folded into an event that holds none", i);
      if (at >= source.size() || (source[at] != '\n' && source[at] != '\r')) {
        fail("folded soft break not at a line ending", i);
      }
    }
    if (is_soft_break(e) && i > 0) {
      const Event& before = doc.events[i - 1];
      const bool could_fold =
          (before.type == EventType::Text &&
           before.text() == TextKind::Normal) ||
          before.type == EventType::LeaveSpan;
      if (could_fold && !before.soft_break_after &&
          before.offset + before.length == e.offset) {
        fail("soft break not folded into the event that ends at it", i);
      }
    }
  }
  if (!stack.empty()) fail("elements left open at the end", doc.events.size());
  for (size_t i = 0; i < doc.links.size(); ++i) {
    check_string(doc.links[i].dest, source, doc, i);
    check_string(doc.links[i].title, source, doc, i);
    check_string(doc.links[i].label, source, doc, i);
  }
}

// Fails unless both parses made the same events and links.
void check_same_parse(const Document& got, const Document& want) {
  if (got.events.size() != want.events.size()) {
    fail("streaming parse made another number of events", got.events.size());
  }
  for (size_t i = 0; i < want.events.size(); ++i) {
    const Event& a = got.events[i];
    const Event& b = want.events[i];
    if (a.type != b.type || a.kind != b.kind || a.flags != b.flags ||
        a.soft_break_after != b.soft_break_after ||
        a.offset != b.offset || a.length != b.length || a.data != b.data) {
      fail("streaming parse made another event", i);
    }
  }
  if (got.links.size() != want.links.size()) {
    fail("streaming parse made another number of links", got.links.size());
  }
  for (size_t i = 0; i < want.links.size(); ++i) {
    if (got.links[i].dest != want.links[i].dest ||
        got.links[i].title != want.links[i].title) {
      fail("streaming parse made another link", i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  // Both flavours: GitHub Flavored Markdown adds tables, footnotes and
  // autolink literals, whose events must be as well formed.
  for (const tidymark::Flavor flavor :
       {tidymark::Flavor::CommonMark, tidymark::Flavor::Gfm}) {
    const Document doc = tidymark::parse_document(source, flavor);
    check_events(source, doc);
    check_same_parse(tidymark::parse_document_streaming(
                         source, flavor, tidymark::Streaming::Always),
                     tidymark::parse_document_streaming(
                         source, flavor, tidymark::Streaming::Never));
    for (size_t i = 0; i < doc.events.size(); ++i) {
      const Event& e = doc.events[i];
      if (e.type == EventType::Text &&
          e.text() == TextKind::FootnoteReference &&
          e.data >= doc.footnotes.size()) {
        fail("footnote index out of range", i);
      }
      if (e.type == EventType::EnterBlock && e.block() == BlockKind::Table &&
          e.data + e.flags > doc.table_aligns.size()) {
        fail("table alignments out of range", i);
      }
    }
  }
  return 0;
}
