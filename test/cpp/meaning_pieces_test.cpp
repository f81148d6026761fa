// The net hashes the output's events in pieces as the parse makes them
// (parse_meaning_hash): the pieces must be the whole parse's events cut
// where blocks end, and their hash the whole document's hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meaning/meaning.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

// Every kind of block and span the signature writes, raw HTML that keeps
// its white space ("<pre><code>", "<code>") included; repeated, a document
// of many pieces whose cuts fall at different places of the sample.
std::string varied_document(int repeat) {
  static const char kSample[] =
      "# Heading *%*\n\n"
      "Text with [a link](/u \"title\") and ![an image](/i.png) and\n"
      "`code  span` and <span>raw</span> &amp; \\* escapes.\n\n"
      "> quoted\n> > deeper\n\n"
      "- tight\n- list\n  1. nested\n  2. ordered\n\n"
      "    indented code\n\n"
      "```js\nfenced <code>\n```\n\n"
      "<div>\n  <pre><code>kept  as\n  it is</code></pre>\n</div>\n\n"
      "<p><code>a  b</code> c  d</p>\n\n"
      "| a | b |\n|---|:-:|\n| 1 | 2 | 3 |\n\n"
      "- [x] task ~~gone~~ www.example.com[^n]\n\n"
      "[^n]: note\n\n"
      "***\n"
      "Setext\n---\n";
  std::string text;
  for (int i = 0; i < repeat; ++i) {
    std::string sample = kSample;
    sample.replace(sample.find('%'), 1, std::to_string(i));
    text += sample;
  }
  return text;
}

// Collects the pieces: each must end with a block's end, and its links are
// numbered from 0.
class CollectingSink final : public EventSink {
 public:
  void take(std::string_view, const Document& piece) override {
    ++pieces;
    if (piece.events.empty() ||
        piece.events.back().type != EventType::LeaveBlock) {
      ++bad_ends;
    }
    for (Event e : piece.events) {
      if ((e.type == EventType::EnterSpan || e.type == EventType::LeaveSpan) &&
          (e.span() == SpanKind::Link || e.span() == SpanKind::Image)) {
        dests.push_back(std::string(piece.links[e.data].dest));
        e.data = 0;
      }
      events.push_back(e);
    }
  }
  size_t pieces = 0;
  size_t bad_ends = 0;
  std::vector<Event> events;
  std::vector<std::string> dests;
};

TEST(MeaningPieces, PiecesAreTheWholeParseCutWhereBlocksEnd) {
  const std::string text = varied_document(800);
  for (Flavor flavor : {Flavor::CommonMark, Flavor::Gfm}) {
    const Document whole = parse_document_body(text, flavor);
    ParseScratch scratch;
    CollectingSink sink;
    parse_document_body(text, scratch, flavor, &sink);
    EXPECT_GT(sink.pieces, 1u);
    EXPECT_EQ(sink.bad_ends, 0u);
    ASSERT_EQ(sink.events.size(), whole.events.size());
    size_t link = 0;
    for (size_t i = 0; i < whole.events.size(); ++i) {
      Event want = whole.events[i];
      if ((want.type == EventType::EnterSpan ||
           want.type == EventType::LeaveSpan) &&
          (want.span() == SpanKind::Link || want.span() == SpanKind::Image)) {
        ASSERT_LT(link, sink.dests.size());
        EXPECT_EQ(sink.dests[link++], whole.links[want.data].dest) << i;
        want.data = 0;
      }
      const Event& got = sink.events[i];
      EXPECT_TRUE(got.type == want.type && got.kind == want.kind &&
                  got.flags == want.flags &&
                  got.soft_break_after == want.soft_break_after &&
                  got.offset == want.offset &&
                  got.length == want.length && got.data == want.data)
          << "event " << i;
    }
  }
}

TEST(MeaningPieces, HashOfPiecesIsTheWholeDocumentsHash) {
  // Small and large documents (one piece and many), in both flavours, and
  // a change of one word that the hash must see.
  for (int repeat : {1, 3, 800}) {
    const std::string text = varied_document(repeat);
    std::string changed = text;
    changed.replace(changed.rfind("deeper"), 6, "deepen");
    for (Flavor flavor : {Flavor::CommonMark, Flavor::Gfm}) {
      ParseScratch scratch;
      const uint64_t whole =
          meaning_hash(text, parse_document_body(text, flavor));
      EXPECT_EQ(parse_meaning_hash(text, scratch, flavor), whole) << repeat;
      EXPECT_NE(parse_meaning_hash(changed, scratch, flavor), whole) << repeat;
    }
  }
}

TEST(MeaningPieces, ResetSignatureWritesWhatAFreshOneWrites) {
  // Block verification reuses its signatures: after a document that leaves
  // raw HTML, open blocks and pending white space behind, a reset one
  // writes every document exactly as a fresh one does.
  const std::string unfinished = "<div><pre><code>\n\n- a  b\n  > c";
  const std::string texts[] = {varied_document(1), "plain words", "",
                               "> <code>x  y"};
  MeaningSignature reused(MeaningSignature::Form::Text);
  for (const std::string& text : texts) {
    const Document doc = parse_document_body(text);
    reused.reset();
    reused.add_document(unfinished, parse_document_body(unfinished));
    reused.reset();
    reused.add_document(text, doc);
    reused.end_document();
    EXPECT_EQ(reused.text(), meaning_text(text, doc)) << text;
  }
}

}  // namespace
}  // namespace tidymark
