// The document-level net by blocks: a block written as it stood is not
// parsed again, so these outputs, written by hand as a faulty formatter
// might write them, change what such a block means through its changed
// neighbour. The net must never call them the same.
#include "pipeline/net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meaning/meaning.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

// What one run of the net found, beside the reference it is judged against. The defaults stand for
// a net that reached no answer, so a run that stops early can never be mistaken for one that found
// the texts the same.
struct NetRun {
  bool planned = false;
  // By check_output; it stays Unknown when plan or sign_body returns false.
  NetVerdict verdict = NetVerdict::Unknown;
  NetVerdict alike = NetVerdict::Unknown;  // by check_alike
  // Read after check_output, so it is 0 whenever that check did not run.
  size_t changed_bytes = 0;
  bool same_whole = false;  // the whole texts' signatures agree
};

// Feeds the net the top-level blocks of `body` as written `blocks` (each
// with the line endings before it, as the formatter writes them), the
// output being their concatenation and a final line feed.
NetRun run_net(const std::string& body, const std::vector<std::string>& blocks) {
  const Document doc = parse_document_body(body);
  std::string out;
  for (const std::string& b : blocks) out += b;
  // The final line feed belongs to no block, but it is part of the output that offsets and byte
  // counts refer to.
  out += '\n';
  BlockNet net(body, doc);
  // Only the outermost blocks are handed over: depth counts the open ones, so the items of a list
  // stay inside their list's event range. With "# T", "\n\n- a\n- b" and "\n\npara", the offsets
  // passed in `at` are 0, 3 and 12.
  size_t depth = 0;
  size_t first = 0;
  size_t block = 0;
  size_t at = 0;
  for (size_t i = 0; i < doc.events.size(); ++i) {
    const Event& e = doc.events[i];
    // The type is tested first, so depth moves only on block events and spans leave it alone.
    if (e.type == EventType::EnterBlock && depth++ == 0) first = i;
    if (e.type == EventType::LeaveBlock && --depth == 0) {
      EXPECT_LT(block, blocks.size()) << body;
      // gtest's ASSERT macros cannot be used in a function that returns a value, so the EXPECT
      // above records the failure and this return keeps blocks[block] in range.
      if (block >= blocks.size()) return {};
      // The event range is half-open: from the block's EnterBlock to one past its LeaveBlock.
      net.written(first, i + 1, at, blocks[block], false);
      at += blocks[block].size();
      ++block;
    }
  }
  // Fewer blocks in the body than written ones is a mistake in the case. Link reference
  // definitions count for nothing here, as they have no block events.
  EXPECT_EQ(block, blocks.size()) << body;
  NetRun run;
  ParseScratch scratch;
  // Found without the net, from complete parses of both texts, so it can confirm what each case
  // claims.
  run.same_whole = meaning_hash(body, doc) ==
                   parse_meaning_hash(out, scratch, Flavor::CommonMark);
  run.planned = net.plan(out);
  if (run.planned) {
    // Run before sign_body, so this answer does not depend on the body having been signed.
    run.alike = net.check_alike(out, scratch, Flavor::CommonMark);
  }
  if (run.planned && net.sign_body()) {
    run.verdict = net.check_output(out, scratch, Flavor::CommonMark);
    run.changed_bytes = net.changed_bytes();
  }
  return run;
}

TEST(BlockNet, ChangedNeighbourThatChangesAnUnchangedBlockIsCaught) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> blocks;
  };
  // Each written block carries its own separator, and the body's definitions have no entry. In the
  // case of the two lists, "* a" and "- b" are separate lists because their markers differ; once
  // the first is written "- a", the untouched "- b" becomes its second item.
  const Case cases[] = {
      {"a new definition gives an unchanged reference its link",
       "[x]\n\nold\n", {"[x]", "\n\n[x]: /u"}},
      {"a definition the body had is gone", "[x]\n\n[x]: /u\n\nold\n",
       {"[x]", "\n\nold"}},
      {"a lazy line joins the quote before it", "> a\n\nb\n", {"> a", "\nb"}},
      {"a list continues after the empty line", "- a\n\nx\n",
       {"- a", "\n\n- x"}},
      {"a changed list takes in the unchanged list after it", "* a\n\n- b\n",
       {"- a", "\n\n- b"}},
      {"an indented line continues the item before it", "- a\n\nb\n",
       {"- a", "\n\n  b"}},
      {"an unclosed fence takes in what follows", "```\ncode\n```\n\npara\n",
       {"```\ncode", "\n\npara"}},
      {"a changed fence left open takes in what follows",
       "~~~\ncode\n~~~\n\npara\n", {"```\ncode", "\n\npara"}},
      {"a closing fence shorter than the opening one closes nothing",
       "    code\n\npara\n", {"````\ncode\n```", "\n\npara"}},
      {"an unclosed HTML block takes in what follows",
       "<!--\nc\n-->\n\npara\n", {"<!--\nc", "\n\npara"}},
      {"an unclosed fence in an item takes in the empty line",
       "- a\n\n  ```\n  x\n  ```\n\n# t\n", {"- a\n\n  ```\n  x", "\n\n# t"}},
      {"a setext underline turns the paragraph before into a heading",
       "a\n\nb\n", {"a", "\n==="}},
      {"raw HTML that no longer closes a pre collapses the spaces before it",
       "<div><pre><code>\n\na  b\n\n<div></code></pre>\n",
       {"<div><pre><code>", "\n\na  b", "\n\n<div>"}},
  };
  for (const Case& c : cases) {
    const NetRun run = run_net(c.body, c.blocks);
    // Shows that the case really changes the meaning; otherwise the two checks below would prove
    // nothing.
    EXPECT_FALSE(run.same_whole) << c.name;
    // Unknown is accepted as well as Different: the net may decline to answer, but it may not say
    // Same.
    EXPECT_NE(run.verdict, NetVerdict::Same) << c.name;
    EXPECT_NE(run.alike, NetVerdict::Same) << c.name;
  }
}

TEST(BlockNet, OnlyTheChangedStretchesAreParsedAgain) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> blocks;
    size_t changed_bytes;
  };
  // The count takes in the line endings before a changed block, and the final line feed when that
  // block is the last. "\n\n- a\n- b" gives 9, and "\n\nsee *x*" with the final line feed gives
  // 10. In the heading case the 6 is "\n\n- a" and the final line feed: "text" only gained an
  // empty line before it and is not counted.
  const Case cases[] = {
      {"a list between unchanged blocks", "# T\n\n* a\n* b\n\npara\n",
       {"# T", "\n\n- a\n- b", "\n\npara"}, 9},
      {"an unchanged bracket no definition matches, where the body defines",
       "[x]: /u\n\nsee [x]\n\nplain [y]\n", {"see [x](/u)", "\n\nplain [y]"},
       11},
      {"a reference made inline, where the body defines it",
       "[x]: /u\n\nsee [x]\n\nplain\n", {"see [x](/u)", "\n\nplain"}, 11},
      {"a paragraph after a heading without an empty line",
       "# T\ntext\n\n* a\n", {"# T", "\n\ntext", "\n\n- a"}, 6},
      {"indented code written fenced, closed on its last line",
       "    code\n\npara\n", {"```\ncode\n```", "\n\npara"}, 12},
      {"an unchanged list before a paragraph", "- a\n- b\n\nsee _x_\n",
       {"- a\n- b", "\n\nsee *x*"}, 10},
  };
  for (const Case& c : cases) {
    const NetRun run = run_net(c.body, c.blocks);
    EXPECT_TRUE(run.same_whole) << c.name;
    EXPECT_TRUE(run.planned) << c.name;
    EXPECT_EQ(run.verdict, NetVerdict::Same) << c.name;
    EXPECT_EQ(run.alike, NetVerdict::Same) << c.name;
    // An exact count, so a net that parses unchanged blocks again fails here even though its
    // verdict is right.
    EXPECT_EQ(run.changed_bytes, c.changed_bytes) << c.name;
  }
}

// The stretches compared by their events: a stretch whose events read like
// the body's passes unsigned; one that does not is signed by itself, from
// the last boundary before it where the signature is known to be in its
// start state.
TEST(BlockNet, StretchesComparedByTheirEvents) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> blocks;
    bool same;         // the texts mean the same
    NetVerdict alike;  // what check_alike finds
  };
  // The same edit, two spaces made one, is judged by its surroundings: it keeps the meaning in a
  // plain paragraph or a div, but changes it inside an open pre, where check_alike is expected to
  // answer Unknown rather than Different.
  const Case cases[] = {
      {"markers and tightness of a list", "* a\n\n* b\n\npara\n",
       {"- a\n- b", "\n\npara"}, true, NetVerdict::Same},
      {"white space collapsed in a changed paragraph", "# T\n\na  b\n\n# U\n",
       {"# T", "\n\na b", "\n\n# U"}, true, NetVerdict::Same},
      {"a changed word in a stretch signed by itself",
       "# T\n\na  b\n\n# U\n", {"# T", "\n\na c", "\n\n# U"}, false,
       NetVerdict::Different},
      {"HTML blocks written as they stood are passed over",
       "<div>\na\n</div>\n\nsee _x_\n\n<p>\nb  c\n</p>\n",
       {"<div>\na\n</div>", "\n\nsee *x*", "\n\n<p>\nb  c\n</p>"}, true,
       NetVerdict::Same},
      {"a changed HTML block is signed with the block after it",
       "# T\n\n<div>\na  b\n</div>\n\n# U\n",
       {"# T", "\n\n<div>\na b\n</div>", "\n\n# U"}, true,
       NetVerdict::Same},
      {"after an HTML block and a paragraph that shows text: signed apart",
       "<div>\n\n\u00a0\n\nx\n\na  b\n",
       {"<div>", "\n\n\u00a0", "\n\nx", "\n\na c"}, false,
       NetVerdict::Different},
      {"after an HTML block and paragraphs that may vanish: signed from "
       "before the HTML block",
       "<div>\n\n\u00a0\n\n\u00a0\n\na  b\n",
       {"<div>", "\n\n\u00a0", "\n\n\u00a0", "\n\na c"}, false,
       NetVerdict::Different},
      {"a raw code element before: signed from before it, white space runs "
       "compared as they are",
       "<code>a\n\n# T\n\nb  c\n\n# U\n",
       {"<code>a", "\n\n# T", "\n\nb c", "\n\n# U"}, true,
       NetVerdict::Same},
      {"a raw pre open before: its white space is kept",
       "<div><pre><code>\n\n# T\n\nb  c\n\n<div></code></pre>\n",
       {"<div><pre><code>", "\n\n# T", "\n\nb c", "\n\n<div></code></pre>"},
       false, NetVerdict::Unknown},
  };
  for (const Case& c : cases) {
    const NetRun run = run_net(c.body, c.blocks);
    EXPECT_EQ(run.same_whole, c.same) << c.name;
    EXPECT_TRUE(run.planned) << c.name;
    // Compared exactly, unlike in the first test, so a needless Unknown fails too. The verdict of
    // check_output is not looked at here.
    EXPECT_EQ(run.alike, c.alike) << c.name;
  }
}

}  // namespace
}  // namespace tidymark
