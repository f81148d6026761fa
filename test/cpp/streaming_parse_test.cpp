// A source that defines no label is parsed as its blocks close, each
// block's events made then and its nodes freed; the events must be exactly
// those of the parse that builds the whole tree first (which a source with
// definitions takes), whole or handed on in pieces, in both flavours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "parser/block_parser.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

bool same_event(const Event& a, const Event& b) {
  return a.type == b.type && a.kind == b.kind && a.flags == b.flags &&
         a.soft_break_after == b.soft_break_after && a.offset == b.offset && a.length == b.length && a.data == b.data;
}

bool is_link_span(const Event& e) {
  return (e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) &&
         (e.span() == SpanKind::Link || e.span() == SpanKind::Image);
}

// Returns "" when `got` holds the events and links of `want`, else where
// they first differ.
std::string difference(const Document& got, const Document& want) {
  const size_t n = std::min(got.events.size(), want.events.size());
  for (size_t i = 0; i < n; ++i) {
    if (!same_event(got.events[i], want.events[i])) {
      return "event " + std::to_string(i) + " differs";
    }
  }
  if (got.events.size() != want.events.size()) {
    return "event count " + std::to_string(got.events.size()) + " against " +
           std::to_string(want.events.size());
  }
  if (got.links.size() != want.links.size()) return "link count differs";
  for (size_t i = 0; i < want.links.size(); ++i) {
    if (got.links[i].dest != want.links[i].dest ||
        got.links[i].title != want.links[i].title ||
        got.links[i].kind != want.links[i].kind) {
      return "link " + std::to_string(i) + " differs";
    }
  }
  if (got.table_aligns != want.table_aligns) return "table alignments differ";
  if (got.footnote_texts != want.footnote_texts) return "footnote texts differ";
  return "";
}

// Joins the pieces of a parse in pieces into one document, the links
// numbered through.
class JoiningSink final : public EventSink {
 public:
  void take(std::string_view, const Document& piece) override {
    ++pieces;
    if (piece.events.empty()) {
      ++empty_pieces;
    } else if (piece.events.back().type != EventType::LeaveBlock) {
      ++bad_ends;
    }
    const uint32_t base = static_cast<uint32_t>(doc.links.size());
    for (Event e : piece.events) {
      if (is_link_span(e)) e.data += base;
      doc.events.push_back(e);
    }
    doc.links.insert(doc.links.end(), piece.links.begin(), piece.links.end());
    doc.table_aligns = piece.table_aligns;
    doc.footnote_texts = piece.footnote_texts;
  }
  Document doc;
  size_t pieces = 0;
  size_t bad_ends = 0;
  size_t empty_pieces = 0;
};

// Checks the text both ways in both flavours (a text with a "]:" takes
// the whole-tree parse either way, which the comparison then only repeats).
// Streaming is forced: by itself only a large source streams.
void expect_same_parse(const std::string& text, const std::string& name) {
  for (Flavor flavor : {Flavor::CommonMark, Flavor::Gfm}) {
    const Document want =
        parse_document_streaming(text, flavor, Streaming::Never);
    const Document got =
        parse_document_streaming(text, flavor, Streaming::Always);
    EXPECT_EQ(difference(got, want), "")
        << name << (flavor == Flavor::Gfm ? " (gfm)" : "") << ":\n"
        << text.substr(0, 2000);
    ParseScratch scratch;
    JoiningSink sink;
    parse_document_streaming(text, scratch, flavor, &sink, Streaming::Always);
    // A document without events comes as one empty piece.
    EXPECT_EQ(sink.bad_ends, 0u) << name;
    EXPECT_EQ(sink.empty_pieces, want.events.empty() ? 1u : 0u) << name;
    EXPECT_EQ(difference(sink.doc, want), "")
        << name << " in pieces" << (flavor == Flavor::Gfm ? " (gfm)" : "");
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StreamingParse, CaseFilesAndSpecParseAlike) {
  // Every case file and the spec's text (its examples, whole and as one
  // document each, with the tabs as written) as documents, without their
  // definitions so that most of them stream.
  const std::filesystem::path root(TIDYMARK_SOURCE_DIR);
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(root / "test" / "cases")) {
    files.push_back(entry.path());
  }
  files.push_back(root / "node_modules" / "commonmark-spec" / "spec.txt");
  for (const auto& path : files) {
    std::string text = read_file(path);
    expect_same_parse(text, path.filename().string());
    for (size_t p = text.find("]:"); p != std::string::npos;
         p = text.find("]:", p)) {
      text[p + 1] = ';';
    }
    expect_same_parse(text, path.filename().string() + " without \"]:\"");
    // Each block of lines between empty lines, alone.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\n\n", start);
      end = end == std::string::npos ? text.size() : end + 1;
      expect_same_parse(text.substr(start, end - start),
                        path.filename().string() + " at " +
                            std::to_string(start));
      start = end + 1;
    }
  }
}

TEST(StreamingParse, ListsThatTurnLooseLateParseAlike) {
  // Tight so far, a list's paragraphs go without their block events until
  // a blank line shows: between items, between two blocks of an item, in
  // a nested list, after many items, inside quotes and after lazy lines.
  const std::string cases[] = {
      "- a\n- b\n\n- c\n",
      "- a\n- b\n- c\n\n  d\n",
      "- a\n  - b\n  - c\n\n  - d\n- e\n",
      "- a\n  - b\n\n  c\n- d\n",
      "1. a\n2. b\n3) c\n\n4) d\n",
      "> - a\n> - b\n>\n> - c\n",
      "- a\nlazy\n- b\n\n- c\n",
      "- # h\n  a\n- b\n\n- c\n",
      "- a\n  ***\n  b\n- c\n\n  d\n",
      "- \f\n- a\n\n- b\n",
      "- a\n-\n\n- b\n",
      "- a\n\n  - b\n  - c\n",
      "* a\n* b\n- c\n\n- d\n",
      "- ```\n  x\n  ```\n- a\n\n- b\n",
      "- a\n  | x | y |\n  |---|---|\n  | 1 | 2 |\n\n- b\n",
      "- [ ] a\n- [x] b\n\n- c\n",
  };
  for (const std::string& text : cases) expect_same_parse(text, "case");
  std::string many;
  for (int i = 0; i < 30000; ++i) many += i % 7 == 0 ? "- *a*\n" : "- a\n";
  expect_same_parse(many, "30000 items");
  // A source this large streams by itself, whole and in pieces.
  std::string large;
  while (large.size() < (size_t{300} << 10)) large += many;
  const Document want =
      parse_document_streaming(large, Flavor::CommonMark, Streaming::Never);
  EXPECT_EQ(difference(parse_document_body(large), want), "");
  ParseScratch scratch;
  JoiningSink sink;
  parse_document_body(large, scratch, Flavor::CommonMark, &sink);
  EXPECT_EQ(difference(sink.doc, want), "") << "in pieces";
  EXPECT_GT(sink.pieces, 0u);
  expect_same_parse(many + "\n- late\n", "30000 items, then a blank line");
  expect_same_parse("- x\n  " + many.substr(0, 6000) + "\n  b\n",
                    "nested, loose at the end");
}

TEST(StreamingParse, RandomBlockStructuresParseAlike) {
  // Lines made of container prefixes, markers and content that open,
  // continue, interrupt and close blocks of every kind.
  static const char* const kPrefixes[] = {"", "", "  ", "    ", "> ", ">",
                                          "- ", "* ", "1. ", "2) ", "\t",
                                          "   ", "- [ ] ", "+ "};
  static const char* const kContents[] = {
      "a", "*b* c", "`d`", "# h", "---", "===", "```", "~~~", "<div>",
      "| a | b |", "|---|:-:|", "", "", "e  ", "f\\", "\f", "***", "<!--",
      "-->", "[x]", "g_h_", "www.x.com", "[^n]", "**i**"};
  std::mt19937 rng(7);
  for (int doc = 0; doc < 4000; ++doc) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 14);
    for (int l = 0; l < lines; ++l) {
      const int depth = static_cast<int>(rng() % 4);
      for (int d = 0; d < depth; ++d) {
        text += kPrefixes[rng() % std::size(kPrefixes)];
      }
      text += kContents[rng() % std::size(kContents)];
      text += rng() % 9 == 0 ? "\r\n" : "\n";
    }
    expect_same_parse(text, "random " + std::to_string(doc));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tidymark
