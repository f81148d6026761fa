// The formatter's building blocks on their own: which words may begin a
// line, the escapes that keep them text, code span fences, link titles,
// and the output bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formatter/escape.h"
#include "formatter/line_writer.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

TEST(CanOpenBlock, MarkersThatWouldOpenABlock) {
  const struct {
    const char* word;
    bool opens;
  } cases[] = {
      {"#", true},          {"######", true},
      {"#######", false},   {"#foo", false},
      {">", true},          {">quote", true},
      {"-", true},          {"+", true},
      {"*", true},          {"---", true},
      {"***", true},        {"___", true},
      {"===", true},        {"=", true},
      {"-x", false},        {"++", false},
      {"*a*", false},       {"1.", true},
      {"123456789)", true}, {"1234567890.", false},
      {"1.5", false},       {"```", true},
      {"~~~x", true},       {"``", false},
      {"<div>", true},      {"<DIV", true},
      {"</td>", true},      {"<pre>", true},
      {"</pre>", false},    {"<span>", false},
      {"<!--", true},       {"<?php", true},
      {"<a", false},        {"<td    >x", true},
      {"- `", true},        {"a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_open_block(c.word), c.opens) << c.word;
  }
}

TEST(CanOpenBlock, FirstLineOfAParagraphIsJudgedByItsStart) {
  // Runs that only a whole line of them would make a block are left to the
  // layout; single markers, headings and fences still open blocks (a
  // backtick fence too: the rest of the line may come from a line that did
  // not begin the paragraph in the source).
  EXPECT_TRUE(can_open_block_at_start("*"));
  EXPECT_TRUE(can_open_block_at_start("#"));
  EXPECT_TRUE(can_open_block_at_start("2)"));
  EXPECT_TRUE(can_open_block_at_start("```"));
  EXPECT_TRUE(can_open_block_at_start("~~~"));
  EXPECT_FALSE(can_open_block_at_start("==="));
  EXPECT_FALSE(can_open_block_at_start("--"));
  EXPECT_FALSE(can_open_block_at_start("___"));
  EXPECT_FALSE(can_open_block_at_start("``"));
}

TEST(EscapedLineStart, KeepsTheWordPlainText) {
  const struct {
    const char* word;
    size_t literal;
    const char* escaped;
    bool gfm = false;
  } cases[] = {
      {"#", 1, "\\#"},       {">x", 2, "\\>x"},         {"-", 1, "\\-"},
      {"12.", 3, "12\\."},   {"3)", 2, "3\\)"},         {"***", 3, "\\*\\*\\*"},
      {"***", 2, "\\*\\**"}, {"```a", 4, "\\`\\`\\`a"}, {"~~~", 3, "\\~~~"},
      {"===", 3, "\\==="},   {"<div>", 5, "\\<div>"},
      // In GFM the "~~" left after one escape would be a delimiter run.
      {"~~~", 3, "\\~\\~\\~", true},
  };
  for (const auto& c : cases) {
    std::string out;
    append_escaped_line_start(out, c.word, c.literal, c.gfm);
    EXPECT_EQ(out, c.escaped) << c.word;
  }
}

TEST(LineWriter, ContentLinesDropThePrefixesOfEveryLine) {
  // What verification parses back: the lines written since the mark
  // without their container prefixes, the first line's marker included.
  const struct {
    const char* containers;  // q: a block quote, i: an item "- "
    bool first_started;      // a line of the containers came before
    std::vector<const char*> lines;
    const char* content;
    const char* first_line;
  } cases[] = {
      {"", false, {"a", "b"}, "a\nb", "a"},
      {"q", false, {"a", "b", "c"}, "a\nb\nc", "> a"},
      {"qi", false, {"a", "b"}, "a\nb", "> - a"},
      {"iq", true, {"a", "b"}, "a\nb", "  > a"},
      // A line holding only its prefix is trimmed to ">" when the next
      // begins: its content is empty, not the next line's.
      {"q", false, {"a", "", "b"}, "a\n\nb", "> a"},
      {"qq", false, {"a", "", ""}, "a\n\n", "> > a"},
      {"i", false, {"a"}, "a", "- a"},
  };
  for (const auto& c : cases) {
    LineWriter writer(0, SIZE_MAX);
    for (const char* k = c.containers; *k; ++k) {
      if (*k == 'q') {
        writer.push_quote();
      } else {
        writer.push_item("- ");
      }
    }
    if (c.first_started) {
      writer.begin_line();
      writer.write("x");
    }
    writer.mark();
    for (const char* line : c.lines) {
      writer.begin_line();
      writer.write(line);
    }
    std::string copy;
    EXPECT_EQ(writer.first_line(), c.first_line) << c.content;
    EXPECT_EQ(writer.content_lines(&copy), c.content) << c.content;
  }
}

TEST(CodeSpanFence, ShortestRunNotInTheContent) {
  EXPECT_EQ(code_span_fence("a"), 1u);
  EXPECT_EQ(code_span_fence("a`b"), 2u);
  EXPECT_EQ(code_span_fence("a``b"), 1u);
  EXPECT_EQ(code_span_fence("` `` ```"), 4u);
  EXPECT_EQ(code_span_fence(std::string(70, '`')), 1u);
}

TEST(OpenBackslash, CountsTheBackslashRun) {
  EXPECT_TRUE(ends_in_open_backslash("a\\"));
  EXPECT_FALSE(ends_in_open_backslash("a\\\\"));
  EXPECT_TRUE(ends_in_open_backslash("\\\\\\"));
  EXPECT_FALSE(ends_in_open_backslash("a"));
}

TEST(LinkTitle, RewrittenBetweenDoubleQuotes) {
  const struct {
    const char* raw;
    char delim;
    const char* out;
  } cases[] = {
      {"t", '"', "\"t\""},
      {"x\\\"y", '"', "\"x\\\"y\""},
      {"x\"y", '\'', "\"x\\\"y\""},
      {"(a)", '(', "\"(a)\""},
      {"a\n   b", '"', "\"a&#10;b\""},
      {"a\r\nb", '\'', "\"a&#10;b\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_link_title(out, c.raw, c.delim, true);
    EXPECT_EQ(out, c.out) << c.raw;
  }
}

TEST(Autolink, TextAndDestinationReadBackAsWritten) {
  std::string text;
  append_autolink_text(text, "http://a/b_c*d[e]&amp;\\", true);
  EXPECT_EQ(text, "http://a/b\\_c\\*d\\[e\\]\\&amp;\\\\");
  std::string dest;
  append_autolink_destination(dest, "http://a/(b)&c\\", true);
  EXPECT_EQ(dest, "http://a/\\(b\\)\\&c\\\\");
}

// Inputs whose canonical form would explode come back unchanged.
TEST(Words, LongAndPartlyLiteralWordsAreWrittenWhole) {
  // A word of 64 KB or more keeps its size aside from its token, and so
  // does the literal start of a word that is literal only in part (text
  // before a delimiter): both laid out at a line start, and rewritten.
  const std::string x(70000, 'x');
  const std::string rule(70000, '=');
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"_" + x + "_ y", "*" + x + "*\ny\n"},
      {"a " + x + "*b* c", "a\n" + x + "*b*\nc\n"},
      {"*a " + x + "*", "*a\n" + x + "*\n"},
      {"x_" + x + "_y", "x_" + x + "_y\n"},
      {"a\n\\" + rule + "x", "a\n\\" + rule + "x\n"},
      {"a " + x + "\\\n" + x + "  \nb", "a\n" + x + "  \n" + x + "  \nb\n"},
  };
  FormatOptions options;
  options.wrap = "always";
  options.width = 80;
  for (const auto& c : cases) {
    EXPECT_EQ(format_markdown(c.input, &options), c.output)
        << c.input.substr(0, 8) << "... (" << c.input.size() << " bytes)";
  }
}

TEST(OutputBound, ExplodingInputsAreReturnedUnchanged) {
  // A line of "- " alone would be a thematic break; with text after it,
  // it is 20000 nested items, each on a line of its own once formatted.
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "- ";
  nested += "x\n";
  std::string quotes;
  for (int i = 0; i < 5000; ++i) quotes += "> ";
  quotes += "a\n";
  for (int i = 0; i < 5000; ++i) quotes += "b\n";
  std::string refs = "[r]: /" + std::string(2000, 'x') + "\n\n";
  for (int i = 0; i < 20000; ++i) refs += "[r] ";
  const FormatSettings settings;
  for (const std::string* input : {&nested, &quotes, &refs}) {
    const std::string out = format_document(*input, settings);
    EXPECT_TRUE(out == *input)
        << input->substr(0, 40) << "... gave " << out.size() << " bytes";
  }
}

TEST(OutputBound, OrdinaryDocumentsStayFarBelowIt) {
  std::string doc;
  for (int i = 0; i < 2000; ++i) doc += "- item *" + std::to_string(i) + "*\n";
  const std::string out = format_document(doc, FormatSettings());
  EXPECT_EQ(out, doc);
}

}  // namespace
}  // namespace tidymark
