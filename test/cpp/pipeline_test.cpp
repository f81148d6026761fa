#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/front_matter.h"
#include "pipeline/settings.h"

namespace tidymark {
namespace {

TEST(Settings, DefaultsWithoutOptions) {
  const FormatSettings s = resolve_settings(nullptr);
  EXPECT_EQ(s.width, 80u);
  EXPECT_EQ(s.wrap_mode, WrapMode::Preserve);
  EXPECT_EQ(s.ordered_list_mode, OrderedListMode::Ascending);
}

TEST(Settings, WordsMatchIgnoringCaseOnly) {
  struct Case {
    const char* word;
    std::optional<WrapMode> mode;
  };
  const Case cases[] = {
      {"always", WrapMode::Always}, {"ALWAYS", WrapMode::Always},
      {"Never", WrapMode::Never},   {"PreServe", WrapMode::Preserve},
      {"wrap", std::nullopt},       {"", std::nullopt},
      {" always", std::nullopt},    {"alway", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_wrap_mode(c.word), c.mode) << c.word;
  EXPECT_EQ(parse_ordered_list_mode("ONE"), OrderedListMode::One);
  EXPECT_EQ(parse_ordered_list_mode("descending"), std::nullopt);
  EXPECT_EQ(parse_ordered_list_mode("1"), std::nullopt);
  EXPECT_EQ(parse_flavor("GFM"), Flavor::Gfm);
  EXPECT_EQ(parse_flavor("CommonMark"), Flavor::CommonMark);
  EXPECT_EQ(parse_flavor("github"), std::nullopt);
  EXPECT_EQ(parse_flavor(" gfm"), std::nullopt);
}

TEST(Settings, UnrecognisedWordsFallBackAndWidthZeroStays) {
  FormatOptions o;
  o.width = 0;
  o.wrap = "sometimes";
  o.ordered_list = "descending";
  o.flavor = "markdown";
  const FormatSettings s = resolve_settings(&o);
  EXPECT_EQ(s.width, 0u);
  EXPECT_EQ(s.wrap_mode, WrapMode::Preserve);
  EXPECT_EQ(s.ordered_list_mode, OrderedListMode::Ascending);
  EXPECT_EQ(s.flavor, Flavor::CommonMark);
}

TEST(FrontMatter, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> block;
    std::string_view body;
  };
  const Case cases[] = {
      {"---\ntitle: x\n---\nHello\n", "---\ntitle: x\n---\n", "Hello\n"},
      {"---\ntitle: x\n---\n\n\nHello\n", "---\ntitle: x\n---\n",
       "\n\nHello\n"},
      {"---\na: 1\n---\n", "---\na: 1\n---\n", ""},
      {"---\n\n---\nHello\n", "---\n\n---\n", "Hello\n"},
      {"---\n---\nHello\n", std::nullopt, "---\n---\nHello\n"},
      {"---\n---\nfoo\n---\nbar\n", "---\n---\nfoo\n---\n", "bar\n"},
      // Line endings: CRLF on either fence, a closing line that ends the
      // text, with or without its carriage return.
      {"---\r\na\r\n---\r\nb\r\n", "---\r\na\r\n---\r\n", "b\r\n"},
      {"---\r\na\n---\n", "---\r\na\n---\n", ""},
      {"---\na\n---", "---\na\n---", ""},
      {"---\r\na\r\n---\r", "---\r\na\r\n---\r", ""},
      {"---\ntitle: x\r\n---\nHello\n", "---\ntitle: x\r\n---\n", "Hello\n"},
      // Spaces and tabs after the hyphens, before the line ending.
      {"---  \na\n--- \t\nb\n", "---  \na\n--- \t\n", "b\n"},
      {"---\t\r\na\r\n--- \r\nb", "---\t\r\na\r\n--- \r\n", "b"},
      {"---\na\n---  ", "---\na\n---  ", ""},
      // Not fences: other bytes on the line, a lone carriage return inside
      // it, four hyphens, leading spaces, an opening line ending the text.
      {"---\na\n--- x\nb\n", std::nullopt, "---\na\n--- x\nb\n"},
      {"---\na\n---\r \nb\n", std::nullopt, "---\na\n---\r \nb\n"},
      {"---\ra\n---\n", std::nullopt, "---\ra\n---\n"},
      {"---\na\n----\n", std::nullopt, "---\na\n----\n"},
      {"---\na\n ---\n", std::nullopt, "---\na\n ---\n"},
      {" ---\na\n---\n", std::nullopt, " ---\na\n---\n"},
      {"----\na\n---\n", std::nullopt, "----\na\n---\n"},
      {"---\n---", std::nullopt, "---\n---"},
      {"--- ", std::nullopt, "--- "},
      {"---", std::nullopt, "---"},
      {"---\n", std::nullopt, "---\n"},
      {"---\r\n", std::nullopt, "---\r\n"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const FrontMatterSplit split = split_front_matter(c.text);
    EXPECT_EQ(split.block, c.block) << c.text;
    EXPECT_EQ(split.body, c.body) << c.text;
  }
}

// A byte order mark is kept and looked past once; a second U+FEFF, or one
// after front matter, is text and must come back.
TEST(Pipeline, IgnoreDirectivesFarDownALongDocument) {
  // Source lines are found from a mark every 64 lines: a kept range just
  // before, at and after a mark, with each kind of line ending, keeps its
  // own lines and nothing of the lines around it.
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    for (const int lines : {1, 62, 63, 64, 65, 127, 128, 129, 200}) {
      std::string in;
      std::string want;
      for (int i = 0; i < lines; ++i) {
        in += "x" + std::to_string(i) + eol;
        want += "x" + std::to_string(i) + "\n";
      }
      for (const char* line :
           {"", "<!-- tidymark-ignore-start -->", "", "* odd  list", "",
            "_b_", "<!-- tidymark-ignore-end -->", "", "_a_"}) {
        in += std::string(line) + eol;
      }
      want +=
          "\n<!-- tidymark-ignore-start -->\n\n* odd  list\n\n_b_\n"
          "<!-- tidymark-ignore-end -->\n\n*a*\n";
      EXPECT_EQ(format_markdown(in, nullptr), want)
          << lines << " lines, eol " << (eol[0] == '\r' ? "CR" : "LF");
    }
  }
}

TEST(Pipeline, ByteOrderMarks) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string input, output;
  };
  const Case cases[] = {
      {bom + "# a", bom + "# a\n"},
      {bom + "Title\n===", bom + "# Title\n"},
      {bom + "---\na: 1\n---\nb", bom + "---\na: 1\n---\n\nb\n"},
      {bom + bom + "# a", bom + bom + "# a\n"},
      {"---\na: 1\n---\n" + bom + "# b", "---\na: 1\n---\n\n" + bom + "# b\n"},
      {bom, bom},
      // U+FEFF that would come first without being a mark: kept as it was.
      {"\n" + bom, "\n" + bom},
      {" " + bom + "a", " " + bom + "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_document(c.input, FormatSettings{}), c.output) << c.input;
  }
}

// Under a limit the output is the one without it, or false exactly when
// that output is longer than the limit.
TEST(Pipeline, OutputLimit) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string quotes;
  for (int i = 0; i < 100000; ++i) quotes += ">a\n";
  const std::string texts[] = {
      "Hello",       "Hello\n",         "",
      "---\na\n---\n", "---\na\n---",      "---\na\n---\nb",
      bom + "# a",   "\xEF\xBB\xBF---\na\n---\nbody", quotes,
  };
  for (const std::string& text : texts) {
    const std::string want = format_markdown(text, nullptr);
    for (const size_t limit :
         {want.size(), want.size() + 1, want.size() - (want.empty() ? 0 : 1),
          size_t{0}, size_t{3}, want.size() / 2, kNoOutputLimit}) {
      std::string out = "stale";
      const bool fits = format_markdown_into(text, nullptr, &out, limit);
      EXPECT_EQ(fits, want.size() <= limit) << text.substr(0, 20) << limit;
      if (fits) EXPECT_EQ(out, want) << text.substr(0, 20) << limit;
      const std::optional<FormatResult> result =
          format_markdown_with_result(text, nullptr, limit);
      EXPECT_EQ(result.has_value(), fits);
      if (result) {
        EXPECT_EQ(result->content, want);
        EXPECT_EQ(result->changed, want != text);
      }
    }
  }
}

// format_markdown_into writes over an earlier output and check_markdown
// keeps its output buffer per thread: in a run of texts of very different
// sizes and shapes, each result is that of a fresh call, with nothing of the
// last one left in it.
TEST(Pipeline, ReusedOutputBuffersHoldOnlyTheirOwnCall) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += "Some   *long*  text\n\n";
  const std::string texts[] = {
      long_text,
      "x",
      "",
      "---\na: 1\n---\nbody  text",
      bom + "# a",
      "\n" + bom,  // returned as it is
      long_text.substr(0, 5000),
      "already formatted\n",
      long_text,
      "- a\n- b",
  };
  FormatOptions narrow;
  narrow.width = 10;
  narrow.wrap = "always";
  for (const FormatOptions* options :
       {static_cast<FormatOptions*>(nullptr), &narrow}) {
    std::string out = "stale bytes from somewhere else";
    for (const std::string& text : texts) {
      const std::string want = format_markdown(text, options);
      format_markdown_into(text, options, &out);
      EXPECT_EQ(out, want) << text.substr(0, 40);
      EXPECT_EQ(check_markdown(text, options), want == text)
          << text.substr(0, 40);
      EXPECT_TRUE(check_markdown(want, options)) << text.substr(0, 40);
    }
  }
}

// A word longer than the step by which the output grows is copied in one
// piece, in the middle of a line, after a prefix, and between short
// writes; into a fresh output and over a reused one that is longer or
// shorter than the result.
TEST(Pipeline, WordsLongerThanTheOutputStepAreWrittenWhole) {
  const std::string w(100000, 'w');
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {w, w + "\n"},
      {"a " + w + " b", "a " + w + " b\n"},
      {"> " + w + "\n> b\n\n- c " + w, "> " + w + "\n> b\n\n- c " + w + "\n"},
      {w + "\n\n" + w + "  \nx", w + "\n\n" + w + "  \nx\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_markdown(c.input, nullptr), c.output) << c.input.size();
    for (const std::string& stale :
         {std::string(3, 's'), std::string(300000, 's')}) {
      std::string out = stale;
      format_markdown_into(c.input, nullptr, &out);
      EXPECT_EQ(out, c.output) << c.input.size() << " over " << stale.size();
    }
  }
}

}  // namespace
}  // namespace tidymark
