// The test renderer's decoding and encoding helpers, at the edges the
// CommonMark examples touch only lightly. The renderer is the oracle of the
// conformance tests, so a fault here would hide a parser fault.
#include "html_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/parser.h"

namespace tidymark {
namespace {

struct Case {
  const char* in;
  const char* out;
};

std::string decoded(std::string_view raw) {
  std::string out;
  decode_markdown_text(raw, &out);
  return out;
}

TEST(DecodeMarkdownText, EscapesAndReferences) {
  const Case cases[] = {
      {"\\*\\_\\\\\\`", "*_\\`"},
      {"\\a\\ \\\xC3\xA9", "\\a\\ \\\xC3\xA9"},  // only ASCII punctuation
      {"trailing \\", "trailing \\"},
      {"&amp;&lt;&copy;", "&<\xC2\xA9"},
      {"&ngE;", "\xE2\x89\xA7\xCC\xB8"},  // two code points
      {"&nosuch; &amp &;", "&nosuch; &amp &;"},
      {"&#65;&#x41;&#X41;", "AAA"},
      {"&#1234567;&#12345678;", "\xEF\xBF\xBD&#12345678;"},
      {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      // As commonmark.js reads them: the Windows-1252 characters of the
      // bytes 0x80-0x9F, or the number itself where that has none.
      {"&#128;&#x86;&#159;", "\xE2\x82\xAC\xE2\x80\xA0\xC5\xB8"},
      {"&#129;&#x9D;&#127;&#160;", "\xC2\x81\xC2\x9D\x7F\xC2\xA0"},
      {"&#;&#x;&#xG;", "&#;&#x;&#xG;"},
      {"\\&amp;", "&amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(NormalizedUrl, EncodesLikeCommonmarkJs) {
  const Case cases[] = {
      {"http://a.b/c?d=e&f#g", "http://a.b/c?d=e&f#g"},
      {"a b", "a%20b"},
      {"%41%zz%", "%41%25zz%25"},
      {"\xC3\xA4", "%C3%A4"},
      {"[]\\`{}|^\"<>", "%5B%5D%5C%60%7B%7D%7C%5E%22%3C%3E"},
      {"~!*'();:@$,+=", "~!*'();:@$,+="},
  };
  for (const Case& c : cases) {
    std::string out;
    append_normalized_url(c.in, &out);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(EscapedHtml, EscapesMarkupAndReplacesNul) {
  static const char kText[] = "<a href=\"x\">&\0'";
  std::string out;
  append_escaped_html(std::string_view(kText, sizeof(kText) - 1), &out);
  EXPECT_EQ(out, "&lt;a href=&quot;x&quot;&gt;&amp;\xEF\xBF\xBD'");
}

TEST(RenderHtml, NulInEveryKindOfTextBecomesReplacement) {
  static const char kSource[] = "a\0b\n\n    c\0\n\n<div>\0\n";
  const std::string src(kSource, sizeof(kSource) - 1);
  const std::string html = render_html(src, parse_document(src));
  EXPECT_EQ(html.find('\0'), std::string::npos);
  EXPECT_EQ(html,
            "<p>a\xEF\xBF\xBD"
            "b</p>\n<pre><code>c\xEF\xBF\xBD\n</code></pre>\n"
            "<div>\xEF\xBF\xBD\n");
}

TEST(RenderHtml, VirtualSpacesFromTabsComeBack) {
  const std::string src = ">\t\tfoo\n";
  EXPECT_EQ(render_html(src, parse_document(src)),
            "<blockquote>\n<pre><code>  foo\n</code></pre>\n</blockquote>\n");
}

}  // namespace
}  // namespace tidymark
