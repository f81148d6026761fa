// Drives parse_inlines and parse_reference_definitions directly, without the
// block parser, and checks the events by kind and by the source text each
// one covers.
#include "parser/inlines.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <deque>
#include <string>
#include <vector>

#include "parser/unicode_tables.h"

namespace tidymark {
namespace {

// Splits `source` at "\n" into content lines, dropping `prefix` bytes from
// the start of every line after the first (a stand-in for container
// prefixes such as "> ").
std::vector<LineSpan> split_lines(const std::string& source,
                                  size_t prefix = 0) {
  std::vector<LineSpan> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = source.find('\n', start);
    size_t end = nl == std::string::npos ? source.size() : nl;
    size_t from = lines.empty() ? start : start + prefix;
    if (end > 0 && source[end - 1] == '\r') --end;
    lines.push_back(
        {static_cast<uint32_t>(from), static_cast<uint32_t>(end - from)});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

const char* span_name(SpanKind kind) {
  switch (kind) {
    case SpanKind::Emphasis:
      return "em";
    case SpanKind::Strong:
      return "strong";
    case SpanKind::Link:
      return "link";
    case SpanKind::Image:
      return "img";
    case SpanKind::Code:
      return "code";
    case SpanKind::Strikethrough:
      return "del";
  }
  return "?";
}

// Writes the events as one line: text as the source range it covers,
// c"" code, h"" raw HTML, / a soft break, HB"" a hard break, <kind"">
// and </kind""> for spans with their delimiter ranges.
std::string describe(const std::string& source, const Document& doc) {
  std::string out;
  for (const Event& e : doc.events) {
    if (!out.empty()) out.push_back(' ');
    const std::string range = source.substr(e.offset, e.length);
    switch (e.type) {
      case EventType::EnterSpan:
        out += std::string("<") + span_name(e.span()) + "\"" + range + "\">";
        break;
      case EventType::LeaveSpan:
        out += std::string("</") + span_name(e.span()) + "\"" + range + "\">";
        break;
      case EventType::Text:
        switch (e.text()) {
          case TextKind::Normal:
            out += "\"" + range + "\"";
            break;
          case TextKind::Code:
            out += "c\"" + range + "\"";
            break;
          case TextKind::InlineHtml:
            out += "h\"" + range + "\"";
            break;
          case TextKind::SoftBreak:
            out += "/";
            break;
          case TextKind::HardBreak:
            out += "HB\"" + range + "\"";
            break;
          case TextKind::FootnoteReference:
            out += "fn\"" + range + "\"";
            break;
          case TextKind::FootnoteText:
            out += "ft\"" + range + "\"";
            break;
          case TextKind::CodeLine:
          case TextKind::HtmlLine:
            out += "block-text?";
            break;
        }
        break;
      case EventType::EnterBlock:
      case EventType::LeaveBlock:
        out += "block?";
        break;
    }
    // A break folded into the event reads as the break event it stands for.
    if (e.soft_break_after) out += " /";
  }
  return out;
}

// Parses `source` as one paragraph: its leading definitions first, then the
// rest as inlines.
std::string parse(const std::string& source, size_t prefix = 0,
                  Document* out = nullptr) {
  Document local;
  Document& doc = out != nullptr ? *out : local;
  std::vector<LineSpan> lines = split_lines(source, prefix);
  ReferenceMap refs;
  size_t taken = parse_reference_definitions(source, lines.data(), lines.size(),
                                             refs, doc);
  parse_inlines(source, lines.data() + taken, lines.size() - taken, refs, doc);
  return describe(source, doc);
}

struct EventCase {
  const char* markdown;
  const char* events;
};

class InlineEvents : public testing::TestWithParam<EventCase> {};

TEST_P(InlineEvents, CoverTheSourceAsWritten) {
  EXPECT_EQ(parse(GetParam().markdown), GetParam().events)
      << GetParam().markdown;
}

const EventCase kTextAndBreaks[] = {
    {"plain text", R"~("plain text")~"},
    // Escapes and entities stay as written, in one text event.
    {"\\*a\\* &amp; &#42; \\q", R"~("\*a\* &amp; &#42; \q")~"},
    {"a  \nb", R"~("a" HB"  " "b")~"},
    // Only spaces are trimmed before a line ending; tabs stay text.
    {"a   \t \nb", "\"a   \t\" / \"b\""},
    {"a\t  \nb", "\"a\t\" HB\"  \" \"b\""},
    {"a\\\nb", R"~("a" HB"\" "b")~"},
    {"a \nb\t\nc\t", "\"a\" / \"b\t\" / \"c\""},
    // The last line's trailing white space is not content; a final
    // backslash is a literal one.
    {"a  ", R"~("a")~"},
    {"a\\", R"~("a\")~"},
    {"a\\  ", R"~("a\")~"},
    {"* \nb", R"~("*" / "b")~"},
    {"*  \nb", R"~("*" HB"  " "b")~"},
};
INSTANTIATE_TEST_SUITE_P(TextAndBreaks, InlineEvents,
                         testing::ValuesIn(kTextAndBreaks));

const EventCase kEmphasis[] = {
    {"*a*", R"~(<em"*"> "a" </em"*">)~"},
    {"__a__", R"~(<strong"__"> "a" </strong"__">)~"},
    {"***a***", R"~(<em"*"> <strong"**"> "a" </strong"**"> </em"*">)~"},
    {"**a*", R"~("*" <em"*"> "a" </em"*">)~"},
    {"*a**", R"~(<em"*"> "a" </em"*"> "*")~"},
    {"a*b*c", R"~("a" <em"*"> "b" </em"*"> "c")~"},
    {"a_b_c", R"~("a_b_c")~"},
    {"* a *", R"~("* a *")~"},
    // Rule of 3: "*foo**bar*" is one emphasis around "foo**bar".
    {"*a**b*", R"~(<em"*"> "a**b" </em"*">)~"},
    {"*a **b** c*",
     R"~(<em"*"> "a " <strong"**"> "b" </strong"**"> " c" </em"*">)~"},
    {"**a *b* c**",
     R"~(<strong"**"> "a " <em"*"> "b" </em"*"> " c" </strong"**">)~"},
    // Punctuation and white space from outside ASCII count for flanking:
    // U+00A0 is white space, U+201C and U+2605 (So) are punctuation. As in
    // commonmark.js, a character beyond U+FFFF (an emoji) counts as
    // neither, and a vertical tab is white space.
    {"*\xC2\xA0"
     "a*",
     "\"*\xC2\xA0"
     "a*\""},
    {"a*\xE2\x80\x9C"
     "b\xE2\x80\x9D*",
     "\"a*\xE2\x80\x9C"
     "b\xE2\x80\x9D*\""},
    {"\xE2\x98\x85_(a)_", "\"\xE2\x98\x85\" <em\"_\"> \"(a)\" </em\"_\">"},
    {"\xF0\x9F\x98\xA2_(a)_", "\"\xF0\x9F\x98\xA2_(a)_\""},
    {"a*\xF0\x9F\x98\x80*", "\"a\" <em\"*\"> \"\xF0\x9F\x98\x80\" </em\"*\">"},
    {"*\va*", "\"*\va*\""},
    {"*a\nb*", R"~(<em"*"> "a" / "b" </em"*">)~"},
};
INSTANTIATE_TEST_SUITE_P(Emphasis, InlineEvents, testing::ValuesIn(kEmphasis));

const EventCase kCodeSpans[] = {
    {"`a`", R"~(<code"`"> c"a" </code"`">)~"},
    // Content is raw: not stripped, backslashes literal.
    {"`` a`b ``", R"~(<code"``"> c" a`b " </code"``">)~"},
    {"`a\\`b", R"~(<code"`"> c"a\" </code"`"> "b")~"},
    {"`a  \nb`", R"~(<code"`"> c"a  " / c"b" </code"`">)~"},
    {"`\nb`", R"~(<code"`"> / c"b" </code"`">)~"},
    {"``a`", R"~("``a`")~"},
    {"\\``a`", R"~("\`" <code"`"> c"a" </code"`">)~"},
    {"`a``b`", R"~(<code"`"> c"a``b" </code"`">)~"},
    {"```a``b```", R"~(<code"```"> c"a``b" </code"```">)~"},
    {"*a`*`", R"~("*a" <code"`"> c"*" </code"`">)~"},
    {"`<a href=\"`\">`", R"~(<code"`"> c"<a href="" </code"`"> "">`")~"},
    // An opener with no closer searches to the end; later closers are then
    // found through the index of backtick strings, which must agree with
    // the direct search.
    {"``` `a` `bb` `ccc`",
     R"~("``` " <code"`"> c"a" </code"`"> " " <code"`"> c"bb" </code"`"> " " <code"`"> c"ccc" </code"`">)~"},
    {"``` `a` `bb` ``c`` `d",
     R"~("``` " <code"`"> c"a" </code"`"> " " <code"`"> c"bb" </code"`"> " " <code"``"> c"c" </code"``"> " `d")~"},
    {"``` `a` `bb` `c``d` e",
     R"~("``` " <code"`"> c"a" </code"`"> " " <code"`"> c"bb" </code"`"> " " <code"`"> c"c``d" </code"`"> " e")~"},
};
INSTANTIATE_TEST_SUITE_P(CodeSpans, InlineEvents,
                         testing::ValuesIn(kCodeSpans));

const EventCase kLinks[] = {
    {"[a](b)", R"~(<link"["> "a" </link"](b)">)~"},
    {"[a](<b c> 'd')", R"~(<link"["> "a" </link"](<b c> 'd')">)~"},
    {"![a *b*](c \"t\")",
     R"~(<img"!["> "a " <em"*"> "b" </em"*"> </img"](c "t")">)~"},
    {"[a](b\n\"t\")", R"~(<link"["> "a" </link"](b
"t")">)~"},
    {"[a]()", R"~(<link"["> "a" </link"]()">)~"},
    {"[a [b](c)](d)", R"~("[a " <link"["> "b" </link"](c)"> "](d)")~"},
    {"![a [b](c)](d)",
     R"~(<img"!["> "a " <link"["> "b" </link"](c)"> </img"](d)">)~"},
    {"*[a*](b)", R"~("*" <link"["> "a*" </link"](b)">)~"},
    {"[a](b c)", R"~("[a](b c)")~"},
    {"[a](<b)", R"~("[a](<b)")~"},
    {"[a] (b)", R"~("[a] (b)")~"},
    {"[a](b 'c' d)", R"~("[a](b 'c' d)")~"},
    {"[a](b(c)d)", R"~(<link"["> "a" </link"](b(c)d)">)~"},
    {"[a](b(c)", R"~("[a](b(c)")~"},
    {"[a](b (c(d)))", R"~("[a](b (c(d)))")~"},
    {"]a[", R"~("]a[")~"},
    {"`[a`](b)", R"~(<code"`"> c"[a" </code"`"> "](b)")~"},
    // Reference links resolve against the definitions before them.
    {"[r]: /u\n[a][r] [r][] [r] [R]",
     R"~(<link"["> "a" </link"][r]"> " " <link"["> "r" </link"][]"> " " )~"
     R"~(<link"["> "r" </link"]"> " " <link"["> "R" </link"]">)~"},
    {"[r]: /u\n[a][x] [r][x]", R"~("[a][x] [r][x]")~"},
    {"[r]: /u\n[a][r](b)", R"~(<link"["> "a" </link"][r]"> "(b)")~"},
    {"[r]: /u\n[r](not a link)",
     R"~(<link"["> "r" </link"]"> "(not a link)")~"},
    {"[r]: /u\n[[r]]", R"~("[" <link"["> "r" </link"]"> "]")~"},
};
INSTANTIATE_TEST_SUITE_P(Links, InlineEvents, testing::ValuesIn(kLinks));

const EventCase kAutolinksAndHtml[] = {
    {"<http://a.b/c?d>", R"~(<link"<"> "http://a.b/c?d" </link">">)~"},
    {"<a.b@c-d.e>", R"~(<link"<"> "a.b@c-d.e" </link">">)~"},
    {"<a@-b.c> <ab:c d>", R"~("<a@-b.c> <ab:c d>")~"},
    {"<a:b>", R"~("<a:b>")~"},
    {"a <b c='d'>e</b>", R"~("a " h"<b c='d'>" "e" h"</b>")~"},
    {"<!-->a<!--->", R"~(h"<!-->" "a" h"<!--->")~"},
    {"<!--a\nb-->", R"~(h"<!--a" / h"b-->")~"},
    {"<?x?> <!X y> <![CDATA[<]]>",
     R"~(h"<?x?>" " " h"<!X y>" " " h"<![CDATA[<]]>")~"},
    {"</a> </a b>", R"~(h"</a>" " </a b>")~"},
    {"<a\nb='c\nd'>", R"~(h"<a" / h"b='c" / h"d'>")~"},
    {"<a b=c d>", R"~(h"<a b=c d>")~"},
    {"<a b='>", R"~("<a b='>")~"},
};
INSTANTIATE_TEST_SUITE_P(AutolinksAndHtml, InlineEvents,
                         testing::ValuesIn(kAutolinksAndHtml));

// Parses `source` as one paragraph, its leading definitions first, trying a
// piece every `piece_nodes` nodes; in GFM with footnote "1" defined.
Document parse_with_pieces(const std::string& source, bool gfm,
                           size_t piece_nodes) {
  Document doc;
  std::vector<LineSpan> lines = split_lines(source);
  ReferenceMap refs;
  const size_t taken = parse_reference_definitions(
      source, lines.data(), lines.size(), refs, doc, gfm);
  ReferenceMap footnotes;
  Definition note;
  note.label = "1";
  footnotes.add(note);
  doc.footnotes.push_back("1");
  const GfmInlines inlines{&footnotes};
  parse_inlines(source, lines.data() + taken, lines.size() - taken, refs, doc,
                gfm ? &inlines : nullptr, 0, piece_nodes);
  return doc;
}

// Fails unless a parse in pieces made the events and links of the whole.
// (GFM e-mail literals are numbered as each piece's events are made, after
// that piece's other links: a link is compared by what it holds.)
void expect_same_as_whole(const std::string& source, bool gfm) {
  const Document whole = parse_with_pieces(source, gfm, kInlinePieceNodes);
  const Document pieces = parse_with_pieces(source, gfm, 1);
  ASSERT_EQ(pieces.events.size(), whole.events.size()) << source;
  ASSERT_EQ(pieces.links.size(), whole.links.size()) << source;
  for (size_t i = 0; i < whole.events.size(); ++i) {
    const Event& a = pieces.events[i];
    const Event& b = whole.events[i];
    const bool link = (b.type == EventType::EnterSpan ||
                       b.type == EventType::LeaveSpan) &&
                      (b.span() == SpanKind::Link || b.span() == SpanKind::Image);
    ASSERT_TRUE(a.type == b.type && a.soft_break_after == b.soft_break_after &&
                a.kind == b.kind && a.flags == b.flags &&
                a.offset == b.offset && a.length == b.length &&
                (link || a.data == b.data))
        << source << "\nevent " << i;
    if (!link) continue;
    const LinkDetail& x = pieces.links[a.data];
    const LinkDetail& y = whole.links[b.data];
    ASSERT_TRUE(x.kind == y.kind && x.dest == y.dest && x.title == y.title &&
                x.label == y.label)
        << source << "\nlink of event " << i;
  }
}

// Pieces are tried at every line start: where an opener, a bracket or
// anything else is left open, the paragraph goes on whole; where nothing
// is, the pieces must read as the whole did (emphasis matched across
// pieces, links numbered on, breaks folded at a piece's end).
TEST(InlinePieces, ReadAsTheWholeParagraph) {
  auto check_table = [](const auto& table) {
    for (const EventCase& c : table) {
      expect_same_as_whole(c.markdown, false);
      expect_same_as_whole(c.markdown, true);
    }
  };
  check_table(kTextAndBreaks);
  check_table(kEmphasis);
  check_table(kCodeSpans);
  check_table(kLinks);
  check_table(kAutolinksAndHtml);
  // Random paragraphs of many lines, dense in delimiters, brackets and
  // spans, a definition of "x" first.
  const char* const kWords[] = {
      "*",  "_",  "**", "__", "~",  "~~", "[",      "]",        "](u)",
      "[x]", "(", ")",  "`",  "``", "<",  ">",      "<a:b>",    "<i>",
      "a",  "b",  " ",  "  ", "\\", "!", "[^1]",  "www.a.b",  "a@b.co",
      "http://c.d", "\n", "\n", "\n", "  \n", "\\\n", "&amp;", "<!--"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int doc = 0; doc < 3000; ++doc) {
    std::string source = "[x]: /y\n";
    const int words = 10 + static_cast<int>(next() % 60);
    for (int w = 0; w < words; ++w) {
      source += kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    expect_same_as_whole(source, (doc & 1) != 0);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(InlineEvents, BreaksPointAtTheLineEnding) {
  const std::string source = "ab  \r\ncd\r\ne \r\nf";
  Document doc;
  parse(source, 0, &doc);
  ASSERT_EQ(doc.events.size(), 6u);
  EXPECT_EQ(doc.events[1].text(), TextKind::HardBreak);
  EXPECT_EQ(doc.events[1].offset, 2u);
  EXPECT_EQ(doc.events[1].length, 2u);
  // "cd" ends at its line ending: the break is folded into it.
  ASSERT_TRUE(doc.events[2].soft_break_after);
  EXPECT_EQ(folded_soft_break(doc.events[2]).text(), TextKind::SoftBreak);
  EXPECT_EQ(folded_soft_break(doc.events[2]).offset, 8u);
  EXPECT_EQ(folded_soft_break(doc.events[2]).length, 0u);
  // "e" ends before the space the break drops: the break is its own event.
  EXPECT_FALSE(doc.events[3].soft_break_after);
  EXPECT_EQ(doc.events[4].text(), TextKind::SoftBreak);
  EXPECT_EQ(doc.events[4].offset, 12u);
  EXPECT_EQ(doc.events[4].length, 0u);
}

TEST(InlineEvents, LinesApartInTheSourceMapBack) {
  // Block quote lines: the "> " of the second and third lines is not
  // content, yet the code span, emphasis and link cross them.
  const std::string source = "a *`b\n> c` d\n> e* [f](g\n> 'h\n> i')";
  Document doc;
  EXPECT_EQ(parse(source, 2, &doc),
            R"~("a " <em"*"> <code"`"> c"b" / c"c" </code"`"> " d" / "e" )~"
            "</em\"*\"> \" \" <link\"[\"> \"f\" </link\"](g\n> 'h\n> i')\">");
  ASSERT_EQ(doc.links.size(), 1u);
  EXPECT_EQ(doc.links[0].dest, "g");
  // The title is not contiguous in the source: its copy is kept.
  EXPECT_EQ(doc.links[0].title, "h\ni");
  ASSERT_EQ(doc.strings.size(), 1u);
  EXPECT_EQ(doc.strings.front(), "h\ni");
}

struct LinkCase {
  const char* markdown;
  LinkKind kind;
  char dest_delim;
  const char* dest;
  char title_delim;
  const char* title;
  const char* label;
};

TEST(InlineLinks, CarryTheirSpellings) {
  const LinkCase cases[] = {
      {"[a](b)~", LinkKind::Inline, 0, "b", 0, "", ""},
      {"[a](<b c>)", LinkKind::Inline, '<', "b c", 0, "", ""},
      {"[a](<>)", LinkKind::Inline, '<', "", 0, "", ""},
      {"[a](b\\) \"t\\\"\")", LinkKind::Inline, 0, "b\\)", '"', "t\\\"", ""},
      {"[a](b (t))", LinkKind::Inline, 0, "b", '(', "t", ""},
      {"[a]( b\n'c\nd' )", LinkKind::Inline, 0, "b", '\'', "c\nd", ""},
      {"[r]: <u v> 't'\n[a][ R ]", LinkKind::Full, '<', "u v", '\'', "t",
       " R "},
      {"[r]: u\n[R][]", LinkKind::Collapsed, 0, "u", 0, "", "R"},
      {"[r s]: u\n[r\ns]", LinkKind::Shortcut, 0, "u", 0, "", "r\ns"},
      {"<ab:c>", LinkKind::Uri, 0, "ab:c", 0, "", ""},
      {"<a@b>", LinkKind::Email, 0, "a@b", 0, "", ""},
      {"<ab:\\c>", LinkKind::Uri, 0, "ab:\\c", 0, "", ""},
  };
  for (const LinkCase& c : cases) {
    const std::string source = c.markdown;  // the links point into it
    Document doc;
    parse(source, 0, &doc);
    ASSERT_EQ(doc.links.size(), 1u) << c.markdown;
    const LinkDetail& link = doc.links[0];
    EXPECT_EQ(link.kind, c.kind) << c.markdown;
    EXPECT_EQ(link.dest_delim, c.dest_delim) << c.markdown;
    EXPECT_EQ(link.dest, c.dest) << c.markdown;
    EXPECT_EQ(link.title_delim, c.title_delim) << c.markdown;
    EXPECT_EQ(link.title, c.title) << c.markdown;
    EXPECT_EQ(link.label, c.label) << c.markdown;
  }
}

// A bare destination is passed over a block of bytes at a time: what ends
// it, nests in it or is escaped in it counts at every offset.
TEST(InlineLinks, BareDestinationsEndAtTheSameByteAtEveryOffset) {
  struct Ending {
    const char* rest;  // after the filler, before the link's ")"
    const char* dest;  // after the filler; nullptr: no link
  };
  const Ending endings[] = {
      {"(b)c", "(b)c"},
      {"\\)c", "\\)c"},
      {"\x01"
       "c",
       "\x01"
       "c"},
      {" \"t\"", ""},
      {"\tc", nullptr},
      {"(", nullptr},
      {"\xC2\xA0", "\xC2\xA0"},
  };
  // From one byte of filler (a lone "\"t\"" would be the destination) to
  // past two blocks of sixteen.
  constexpr size_t kMaxOffset = 40;
  for (const Ending& e : endings) {
    for (size_t offset = 1; offset <= kMaxOffset; ++offset) {
      const std::string filler(offset, 'x');
      const std::string source = "[a](" + filler + e.rest + ")";
      Document doc;
      parse(source, 0, &doc);
      if (e.dest == nullptr) {
        EXPECT_TRUE(doc.links.empty()) << source;
        continue;
      }
      ASSERT_EQ(doc.links.size(), 1u) << source;
      EXPECT_EQ(doc.links[0].dest, filler + e.dest) << source;
    }
  }
}

TEST(InlineLinks, NulCountsAsAReplacementCharacter) {
  // U+0000 stands for U+FFFD, which may be part of a bare destination or a
  // URI autolink, and which is punctuation for emphasis.
  using namespace std::string_literals;
  const std::string source = "[a](b\0c) <ab:c\0d> *\0*\0"s;
  Document doc;
  EXPECT_EQ(parse(source, 0, &doc),
            "<link\"[\"> \"a\" </link\"](b\0c)\"> \" \" "
            "<link\"<\"> \"ab:c\0d\" </link\">\"> \" \" "
            "<em\"*\"> \"\0\" </em\"*\"> \"\0\""s);
  ASSERT_EQ(doc.links.size(), 2u);
  EXPECT_EQ(doc.links[0].dest, std::string_view("b\0c", 3));
}

TEST(InlineLinks, ReferenceLabelsMatchAfterFoldingAndSpacing) {
  struct Case {
    const char* markdown;
    bool link;
  };
  const Case cases[] = {
      {"[Foo  Bar]: u\n[foo bar]", true},
      {"[foo\tbar]: u\n[FOO\nBAR]", true},
      // Full case folding: U+1E9E folds to "ss".
      {"[\xE1\xBA\x9E]: u\n[SS]", true},
      {"[\xC3\x84]: u\n[\xC3\xA4]", true},
      // As in commonmark.js, the dotless i matches "I".
      {"[\xC4\xB1]: u\n[I]", true},
      {"[a]: u\n[b]", false},
      {"[a\\]]: u\n[a\\]]", true},
      {"[a\\]]: u\n[a]]", false},
      // A blank second label is no label, and no shortcut either.
      {"[a]: u\n[a][ ]", false},
      // Labels lose the white space at their ends as JavaScript trims it.
      {"[\xC2\xA0"
       "a\xC2\xA0]: u\n[a]",
       true},
      {"[a\xC2\xA0"
       "b]: u\n[a b]",
       false},
  };
  for (const Case& c : cases) {
    Document doc;
    parse(c.markdown, 0, &doc);
    EXPECT_EQ(doc.links.size(), c.link ? 1u : 0u) << c.markdown;
  }
}

TEST(InlineLinks, LabelsCountCharactersBeyondU0FFFFTwice) {
  // 499 emoji are 998 UTF-16 units, 500 are 1000.
  for (size_t n : {499u, 500u}) {
    std::string label;
    for (size_t i = 0; i < n; ++i) label += "\xF0\x9F\x98\x80";
    const std::string source = "[" + label + "]: u\n[" + label + "]";
    Document doc;
    parse(source, 0, &doc);
    EXPECT_EQ(doc.links.size(), n == 499 ? 1u : 0u) << n;
  }
}

TEST(InlineLinks, LabelsHaveAtMost999Characters) {
  for (size_t n : {999u, 1000u}) {
    // Three-byte characters: the limit counts characters, not bytes.
    std::string label;
    for (size_t i = 0; i < n; ++i) label += "\xE2\x82\xAC";
    Document doc;
    parse("[" + label + "]: u\n[" + label + "]", 0, &doc);
    EXPECT_EQ(doc.links.size(), n <= 999 ? 1u : 0u) << n;
  }
}

// Runs of ASCII in a label are counted a block of bytes at a time: the
// limit holds wherever the run and its blocks begin and end, with an
// escape (two characters) or a character of three bytes beside them.
TEST(InlineLinks, LabelsOfMostlyAsciiHaveAtMost999Characters) {
  constexpr size_t kMaxOffset = 17;  // past one block of sixteen
  for (size_t total : {999u, 1000u}) {
    for (size_t lead = 0; lead <= kMaxOffset; ++lead) {
      for (const std::string tail : {"", "\\!", "\xE2\x82\xAC"}) {
        const size_t tail_chars = tail.empty() ? 0 : tail[0] == '\\' ? 2 : 1;
        std::string label;
        for (size_t i = 0; i < lead; ++i) label += "\xE2\x82\xAC";
        label += std::string(total - lead - tail_chars, 'a') + tail;
        Document doc;
        parse("[" + label + "]: u\n[" + label + "]", 0, &doc);
        EXPECT_EQ(doc.links.size(), total <= 999 ? 1u : 0u)
            << total << " characters, " << lead << " leading, tail " << tail;
      }
    }
  }
}

TEST(InlineLinks, FirstDefinitionWins) {
  const std::string source = "[a]: first\n[A]: second\n[a]";
  Document doc;
  parse(source, 0, &doc);
  ASSERT_EQ(doc.links.size(), 1u);
  EXPECT_EQ(doc.links[0].dest, "first");
}

TEST(ReferenceMap, FirstDefinitionWinsBeforeAndAfterLookups) {
  // Enough labels for the index to be built in partitions, each defined
  // twice; then more definitions after the first lookup.
  constexpr int kLabels = 40000;
  std::deque<std::string> labels;
  ReferenceMap refs;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kLabels; ++i) {
      labels.push_back("L" + std::to_string(i));
      Definition def;
      def.label = labels.back();
      def.dest = round == 0 ? "first" : "second";
      refs.add(def);
    }
  }
  for (int i = 0; i < kLabels; i += 997) {
    const Definition* def = refs.find("l" + std::to_string(i));
    ASSERT_NE(def, nullptr) << i;
    EXPECT_EQ(def->dest, "first") << i;
  }
  Definition late;
  late.label = "late";
  late.dest = "late";
  refs.add(late);
  Definition again = late;
  again.dest = "again";
  refs.add(again);
  ASSERT_NE(refs.find("LATE"), nullptr);
  EXPECT_EQ(refs.find("LATE")->dest, "late");
  EXPECT_EQ(refs.find("l0")->dest, "first");
  EXPECT_EQ(refs.find("missing"), nullptr);
}

TEST(ReferenceDefinitions, TakeWholeLines) {
  struct Case {
    const char* markdown;
    size_t lines;
  };
  const Case cases[] = {
      {"[a]: u", 1},
      {"[a]:\nu\n'title'", 3},
      {"[a]: u\n'title' more", 1},
      {"[a]: u 'title' more", 0},
      {"[a]: u 'title'   ", 1},
      {"[a]: u\n[b]: v\ntext", 2},
      {"[a]: <>", 1},
      {"[a]:", 0},
      {"[a]: <u>'t'", 0},
      {"[ ]: u", 0},
      {"[\xC2\xA0]: u", 0},
      {"[a] : u", 0},
      {"[\na\n]: u", 3},
      {"[a]: u 't\nt'", 2},
      {"[a]: u 't\nt' x\ntext", 0},
      {"text\n[a]: u", 0},
  };
  for (const Case& c : cases) {
    std::string source = c.markdown;
    std::vector<LineSpan> lines = split_lines(source);
    ReferenceMap refs;
    Document doc;
    EXPECT_EQ(parse_reference_definitions(source, lines.data(), lines.size(),
                                          refs, doc),
              c.lines)
        << c.markdown;
    EXPECT_EQ(refs.empty(), c.lines == 0) << c.markdown;
  }
}

TEST(ReferenceDefinitions, KeepTheirSpellings) {
  const std::string source = "[My Label]: <a b>\n  (t)";
  std::vector<LineSpan> lines = split_lines(source);
  ReferenceMap refs;
  Document doc;
  ASSERT_EQ(parse_reference_definitions(source, lines.data(), lines.size(),
                                        refs, doc),
            2u);
  const Definition* def = refs.find("my   LABEL");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->label, "My Label");
  EXPECT_EQ(def->dest, "a b");
  EXPECT_EQ(def->dest_delim, '<');
  EXPECT_EQ(def->title, "t");
  EXPECT_EQ(def->title_delim, '(');
}

TEST(UnicodeTables, ClassifyAndFold) {
  EXPECT_TRUE(is_unicode_punctuation('$'));
  EXPECT_TRUE(is_unicode_punctuation(0x20AC));   // euro sign, Sc
  EXPECT_TRUE(is_unicode_punctuation(0x1F622));  // emoji, So
  EXPECT_TRUE(is_unicode_punctuation(0x3001));   // ideographic comma, Po
  EXPECT_FALSE(is_unicode_punctuation('a'));
  EXPECT_FALSE(is_unicode_punctuation(0x00E4));
  EXPECT_TRUE(is_unicode_whitespace(0x3000));
  EXPECT_TRUE(is_unicode_whitespace('\f'));
  EXPECT_FALSE(is_unicode_whitespace(0x200B));  // zero width space, Cf
  EXPECT_FALSE(is_unicode_whitespace(0x0B));
  uint32_t out[kMaxCaseFold];
  ASSERT_EQ(case_fold(0xDF, out), 2u);  // sharp s folds to "ss"
  EXPECT_EQ(out[0], uint32_t('s'));
  EXPECT_EQ(out[1], uint32_t('s'));
  ASSERT_EQ(case_fold('K', out), 1u);
  EXPECT_EQ(out[0], uint32_t('k'));
  ASSERT_EQ(case_fold(0x212A, out), 1u);  // Kelvin sign
  EXPECT_EQ(out[0], uint32_t('k'));
  ASSERT_EQ(case_fold(0x4E00, out), 1u);
  EXPECT_EQ(out[0], 0x4E00u);
}

// Plain text is skipped in blocks of bytes: a construct is found at every
// offset from the start of the text, inside a block and across the edge of
// one. The filler holds no byte that could stop the skipping (which "^"
// would), and the space before the construct keeps "_" out of a word.
TEST(InlineEvents, AreFoundAtEveryOffsetInPlainText) {
  struct Construct {
    const char* markdown;
    const char* event;  // part of the description it must give
  };
  const Construct constructs[] = {
      {"*e*", "<em\"*\">"},       {"_e_", "<em\"_\">"},
      {"`c`", "<code\"`\">"},     {"[l](u)", "<link\"[\">"},
      {"![i](u)", "<img\"![\">"}, {"<a@b>", "<link\"<\">"},
      {"<b>", "h\"<b>\""},        {"\\\n", "HB\"\\\""},
      {"a  \nb", "HB\"  \""},     {"a\nb", "/"},
  };
  constexpr size_t kMaxOffset = 40;  // past two blocks of sixteen
  const std::string filler = "Zab. cd, ef? 09 Zab. cd, ef? 09 Zab. cd, ef?";
  for (const Construct& c : constructs) {
    for (size_t offset = 0; offset <= kMaxOffset; ++offset) {
      const std::string source =
          filler.substr(0, offset) + " " + c.markdown + " " + filler;
      EXPECT_NE(parse(source).find(c.event), std::string::npos)
          << c.markdown << " after " << offset << " bytes";
    }
  }
}

// The blocks of bytes may reach past the last line into the rest of the
// source, or past the end of the joined copy of lines apart in the source:
// what lies there is no content, at every length of the line.
TEST(InlineEvents, EndWithTheirLastLineWhateverFollowsIt) {
  const std::string after = "*e* `c` [l](u) <b> _e_\\\nx";
  const std::string filler = "Zab.cd,ef?09Zab.cd,ef?09Zab.cd,ef?09Zab.cd,ef?";
  for (size_t length = 1; length <= filler.size(); ++length) {
    const std::string text = filler.substr(0, length);
    const std::string source = text + after;
    Document doc;
    ReferenceMap refs;
    const LineSpan one{0, static_cast<uint32_t>(length)};
    parse_inlines(source, &one, 1, refs, doc);
    EXPECT_EQ(describe(source, doc), "\"" + text + "\"") << length;

    // Two lines with a prefix between them are joined in a copy.
    const std::string quoted = "ab\n> " + text + after;
    const LineSpan two[] = {{0, 2}, {5, static_cast<uint32_t>(length)}};
    Document joined;
    parse_inlines(quoted, two, 2, refs, joined);
    EXPECT_EQ(describe(quoted, joined), "\"ab\" / \"" + text + "\"") << length;
  }
}

// Paragraphs parsed into one document, some with so many links that the
// parser hands its whole list over instead of copying it: every link event
// still points at its own link, whichever paragraph came first, and the
// next document starts its list afresh.
constexpr size_t kManyLinks = 40000;  // some megabytes of LinkDetail
constexpr size_t kFewLinks = 3;

TEST(InlineLinks, KeepTheirIndexesAcrossParagraphs) {
  const std::vector<std::vector<size_t>> documents = {
      {kManyLinks, kFewLinks, kManyLinks},
      {kFewLinks, kManyLinks, 0, kFewLinks},
      {kManyLinks},
  };
  for (const std::vector<size_t>& paragraphs : documents) {
    std::vector<std::string> sources;
    size_t total = 0;
    for (size_t count : paragraphs) {
      std::string source = "x";
      for (size_t i = 0; i < count; ++i) {
        source += " [a](u" + std::to_string(total++) + ")";
      }
      sources.push_back(std::move(source));
    }
    Document doc;
    ReferenceMap refs;
    size_t link_events = 0;
    for (const std::string& source : sources) {
      const size_t first = doc.events.size();
      LineSpan line{0, static_cast<uint32_t>(source.size())};
      parse_inlines(source, &line, 1, refs, doc);
      for (size_t i = first; i < doc.events.size(); ++i) {
        const Event& e = doc.events[i];
        if (e.type != EventType::LeaveSpan || e.span() != SpanKind::Link) {
          continue;
        }
        // The closing range is "](uN)".
        const std::string close = source.substr(e.offset, e.length);
        ASSERT_LT(e.data, doc.links.size());
        EXPECT_EQ(std::string(doc.links[e.data].dest),
                  close.substr(2, close.size() - 3));
        ++link_events;
      }
    }
    EXPECT_EQ(link_events, total);
    EXPECT_EQ(doc.links.size(), total);
  }
}

// Deeply nested images and links, resolved and emitted without recursion,
// on a thread with a small stack.
constexpr size_t kDepth = 200000;
constexpr size_t kSmallStack = 256 * 1024;

void* parse_nested_images(void* result) {
  std::string source;
  for (size_t i = 0; i < kDepth; ++i) source += "![";
  source += "a";
  for (size_t i = 0; i < kDepth; ++i) source += "](b)";
  LineSpan line{0, static_cast<uint32_t>(source.size())};
  ReferenceMap refs;
  Document doc;
  parse_inlines(source, &line, 1, refs, doc);
  *static_cast<size_t*>(result) = doc.links.size();
  return nullptr;
}

TEST(InlineEvents, DeepImagesParseOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  size_t links = 0;
  ASSERT_EQ(pthread_create(&thread, &attr, parse_nested_images, &links), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(links, kDepth);
}

}  // namespace
}  // namespace tidymark
