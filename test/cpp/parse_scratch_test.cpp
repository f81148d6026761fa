// A parse that reuses the buffers of earlier ones (ParseScratch) must give
// exactly the document a fresh parse gives, whatever came before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.h"

namespace tidymark {
namespace {

// A long list: many events and links, so that later parses reuse lists
// with far more room than they need.
std::string many_items(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "- item *" + n + "* [" + n + "](/u)\n";
  }
  return text;
}

void expect_same_document(const Document& got, const Document& want,
                          const std::string& name) {
  ASSERT_EQ(got.events.size(), want.events.size()) << name;
  for (size_t i = 0; i < want.events.size(); ++i) {
    const Event& a = got.events[i];
    const Event& b = want.events[i];
    EXPECT_TRUE(a.type == b.type && a.kind == b.kind && a.flags == b.flags &&
                a.soft_break_after == b.soft_break_after &&
                a.offset == b.offset && a.length == b.length &&
                a.data == b.data)
        << name << ": event " << i;
  }
  ASSERT_EQ(got.links.size(), want.links.size()) << name;
  for (size_t i = 0; i < want.links.size(); ++i) {
    const LinkDetail& a = got.links[i];
    const LinkDetail& b = want.links[i];
    EXPECT_TRUE(a.kind == b.kind && a.dest_delim == b.dest_delim &&
                a.title_delim == b.title_delim && a.dest == b.dest &&
                a.title == b.title && a.label == b.label)
        << name << ": link " << i;
  }
}

TEST(ParseScratch, EachParseMatchesAFreshOneWhateverCameBefore) {
  struct Case {
    const char* name;
    std::string text;
  };
  // In this order: large before small, and back, so that every buffer is
  // reused both with more and with less room than the document needs.
  const std::vector<Case> cases = {
      {"many items", many_items(10000)},
      {"one word", "word\n"},
      {"empty", ""},
      {"title continued inside a quote",
       "> [a]: /url 'one\n> two'\n>\n> [a] and [b](</x y> \"t\")\n"},
      {"code with partly used tabs", "-\tfoo\n\n\t\tbar\n```\n\tbaz\n```\n"},
      {"fewer items", many_items(5000)},
      {"definitions and html", "[x]: /u\n\n<div>\n*x*\n</div>\n\n[x]\n"},
      {"leading U+FEFF read as text", "\xEF\xBB\xBFtext\n"},
      {"many items again", many_items(12000)},
  };
  ParseScratch scratch;
  for (const Case& c : cases) {
    const Document want = parse_document_body(c.text);
    const Document& got = parse_document_body(c.text, scratch);
    expect_same_document(got, want, c.name);
  }
}

TEST(ParseScratch, ReleaseFreesTheBuffersAndParsingGoesOn) {
  ParseScratch scratch;
  const std::string text = many_items(9000);
  parse_document_body(text, scratch);
  EXPECT_GE(scratch.held_bytes(), scratch.used_bytes());
  EXPECT_GT(scratch.used_bytes(), text.size());
  scratch.release();
  EXPECT_EQ(scratch.held_bytes(), 0u);
  EXPECT_EQ(scratch.used_bytes(), 0u);
  expect_same_document(parse_document_body(text, scratch),
                       parse_document_body(text), "after release");
}

}  // namespace
}  // namespace tidymark
