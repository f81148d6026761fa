// The CommonMark 0.31.2 examples through the parser and the test renderer,
// and the block parser's events where the formatter relies on their details.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "html_renderer.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

struct Example {
  int number = 0;
  std::string section;
  std::string markdown;
  std::string html;
};

// The spec writes tabs as U+2192 in its examples.
std::string with_tabs(std::string s) {
  const std::string arrow = "\xE2\x86\x92";
  for (size_t p = s.find(arrow); p != std::string::npos; p = s.find(arrow, p)) {
    s.replace(p, arrow.size(), "\t");
  }
  return s;
}

// Extracts the examples from the spec text, as the CommonMark test tools do.
std::vector<Example> load_examples() {
  std::ifstream in(std::string(TIDYMARK_SOURCE_DIR) +
                   "/node_modules/commonmark-spec/spec.txt");
  std::vector<Example> examples;
  if (!in) return examples;
  const std::string fence(32, '`');
  std::string line, section;
  int state = 0;  // 0 outside, 1 in the Markdown, 2 in the HTML
  Example current;
  while (std::getline(in, line)) {
    if (line == "<!-- END TESTS -->") break;
    if (state == 0) {
      if (line == fence + " example") {
        current =
            Example{static_cast<int>(examples.size()) + 1, section, "", ""};
        state = 1;
      } else if (!line.empty() && line[0] == '#') {
        const size_t p = line.find_first_not_of('#');
        if (p != std::string::npos && p <= 6 && line[p] == ' ') {
          section = line.substr(line.find_first_not_of(' ', p));
        }
      }
    } else if (state == 1) {
      if (line == ".") {
        state = 2;
      } else {
        current.markdown += line + "\n";
      }
    } else if (line == fence) {
      current.markdown = with_tabs(current.markdown);
      current.html = with_tabs(current.html);
      examples.push_back(current);
      state = 0;
    } else {
      current.html += line + "\n";
    }
  }
  return examples;
}

const std::vector<Example>& examples() {
  static const std::vector<Example> all = load_examples();
  return all;
}

class SpecExample : public testing::TestWithParam<int> {};

TEST_P(SpecExample, RendersExpectedHtml) {
  if (examples().empty()) {
    GTEST_SKIP() << "node_modules/commonmark-spec/spec.txt is not installed";
  }
  const Example& e = examples()[GetParam() - 1];
  const Document doc = parse_document(e.markdown);
  EXPECT_EQ(render_html(e.markdown, doc), e.html)
      << "example " << e.number << " (" << e.section << ")\n"
      << e.markdown;
}

// CommonMark 0.31.2 has 652 examples.
constexpr int kSpecExamples = 652;

INSTANTIATE_TEST_SUITE_P(CommonMark, SpecExample,
                         testing::Range(1, kSpecExamples + 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Example" + std::to_string(info.param);
                         });

TEST(SpecExamples, AllAreLoaded) {
  if (examples().empty()) GTEST_SKIP() << "commonmark-spec is not installed";
  EXPECT_EQ(examples().size(), static_cast<size_t>(kSpecExamples));
}

// A compact spelling of the event list: blocks as "[name ... ]", text as
// quoted source ranges, "+N" for virtual spaces, "/" for a soft break.
std::string dump(std::string_view src, Flavor flavor = Flavor::CommonMark) {
  const Document doc = parse_document(src, flavor);
  std::string out;
  auto range = [&](const Event& e) {
    return "'" + std::string(src.substr(e.offset, e.length)) + "'";
  };
  for (const Event& e : doc.events) {
    if (!out.empty()) out += ' ';
    switch (e.type) {
      case EventType::EnterBlock:
        out += '[';
        switch (e.block()) {
          case BlockKind::Paragraph:
            out += "p";
            break;
          case BlockKind::Heading:
            out += "h" + std::to_string(e.flags & 0xFF);
            if (e.flags & kSetextHeading) out += static_cast<char>(e.data);
            break;
          case BlockKind::BlockQuote:
            out += "quote";
            break;
          case BlockKind::List:
            out += "list ";
            out += static_cast<char>(e.flags & 0xFF);
            if (e.flags & kTightList) out += " tight";
            if ((e.flags & 0xFF) == '.' || (e.flags & 0xFF) == ')') {
              out += " start=" + std::to_string(e.data);
            }
            break;
          case BlockKind::ListItem:
            out += "li " + range(e);
            if (e.flags & kTaskItem) {
              out += (e.flags & kTaskChecked) ? " [x]" : " [ ]";
            }
            break;
          case BlockKind::CodeBlock:
            if (e.flags == 0) {
              out += "code";
            } else {
              out += "fence " +
                     std::string(e.data, static_cast<char>(e.flags)) + " " +
                     range(e);
            }
            break;
          case BlockKind::HtmlBlock:
            out += "html" + std::to_string(e.flags);
            break;
          case BlockKind::ThematicBreak:
            out += "hr " + range(e);
            break;
          case BlockKind::Table:
            out += "table ";
            for (uint32_t i = 0; i < e.flags; ++i) {
              out += "-lcr"[static_cast<int>(doc.table_aligns[e.data + i])];
            }
            break;
          case BlockKind::TableRow:
            out += (e.flags & kTableHeader) ? "th" : "tr";
            break;
          case BlockKind::TableCell:
            out += (e.flags & kTableExtraCell) ? "cell+ " : "cell ";
            out += range(e);
            break;
          case BlockKind::FootnoteDefinition:
            out += "fn " + range(e);
            break;
        }
        break;
      case EventType::LeaveBlock:
        out += ']';
        break;
      case EventType::EnterSpan:
      case EventType::LeaveSpan:
        out += "span";
        break;
      case EventType::Text:
        switch (e.text()) {
          case TextKind::SoftBreak:
            out += '/';
            break;
          case TextKind::HardBreak:
            out += "//";
            break;
          case TextKind::CodeLine:
          case TextKind::HtmlLine:
            if (e.data) out += "+" + std::to_string(e.data);
            out += range(e);
            break;
          case TextKind::FootnoteReference:
          case TextKind::FootnoteText:
            out += "^" + range(e);
            break;
          case TextKind::Normal:
          case TextKind::Code:
          case TextKind::InlineHtml:
            out += range(e);
            break;
        }
        break;
    }
    if (e.soft_break_after) out += " /";
  }
  return out;
}

struct EventCase {
  const char* name;
  const char* markdown;
  const char* events;
};

class BlockEvents : public testing::TestWithParam<EventCase> {};

TEST_P(BlockEvents, MatchExpected) {
  EXPECT_EQ(dump(GetParam().markdown), GetParam().events)
      << GetParam().markdown;
}

const EventCase kEventCases[] = {
    {"EmptyDocument", "", ""},
    {"BlankLinesOnly", "\n \n\t\n", ""},
    {"ByteOrderMarkSkippedOffsetsFromStart", "\xEF\xBB\xBF# a", "[h1 'a' ]"},
    {"CrLfAndCrEndLines", "a\r\nb\rc", "[p 'a' / 'b' / 'c' ]"},
    {"AtxClosingSequence", "## b ##  \n#\n### ###", "[h2 'b' ] [h1 ] [h3 ]"},
    {"AtxHashRunNotClosing", "# a#\n# a \\#", "[h1 'a#' ] [h1 'a \\#' ]"},
    {"SetextCarriesUnderline", "a\nb\n===\nc\n-",
     "[h1= 'a' / 'b' ] [h2- 'c' ]"},
    {"UnderlineAfterOnlyDefinitions",
     "[a]: /u\n===\n\n[a]: /u\n---\n\n[a]: /u\n-",
     "[p '===' ] [hr '---' ] [p '-' ]"},
    {"TightBulletList", "- a\n- b",
     "[list - tight [li '-' 'a' ] [li '-' 'b' ] ]"},
    {"LooseListKeepsParagraphs", "* a\n\n* b",
     "[list * [li '*' [p 'a' ] ] [li '*' [p 'b' ] ] ]"},
    {"OrderedStartAndDelimiter", "07) a\n8) b",
     "[list ) tight start=7 [li '07)' 'a' ] [li '8)' 'b' ] ]"},
    {"ChangingBulletStartsNewList", "- a\n+ b",
     "[list - tight [li '-' 'a' ] ] [list + tight [li '+' 'b' ] ]"},
    {"EmptyItemThenContent", "-\n  a", "[list - tight [li '-' 'a' ] ]"},
    {"BlankLineInNestedListMakesOnlyItLoose", "- a\n  - b\n\n    c\n- d",
     "[list - tight [li '-' 'a' [list - [li '-' [p 'b' ] [p 'c' ] ] ] ] "
     "[li '-' 'd' ] ]"},
    {"FenceInfoRawAndTrimmed", "~~~~  a\\_b &amp; c  \nx\n~~~~",
     "[fence ~~~~ 'a\\_b &amp; c' 'x' ]"},
    {"FenceIndentRemovedFromContent", "  ```\n   a\n b\n```",
     "[fence ``` '' ' a' 'b' ]"},
    {"FenceIndentCountedInColumns", ">\t```\n>\t  a\n>\t```",
     "[quote [fence ``` '' '  a' ] ]"},
    {"UnclosedFenceKeepsTrailingBlankLines", "```\na\n\n",
     "[fence ``` '' 'a' '' ]"},
    // The vanished definition is still a block before the blank lines, as
    // commonmark.js (removing definitions last) reads it: the list is loose.
    {"ItemOfOnlyDefinitionsGoesOnAfterBlankLines", "* [b]:r\n\n\n  t",
     "[list * [li '*' [p 't' ] ] ]"},
    // An item's definitions end where their last line does, and a blank
    // line between one and another block makes the list loose.
    {"DefinitionsCountForListTightness", "3. [b]:\n\"\n4.\t_\n\n* l\n\n  [F]:>",
     "[list . tight start=3 [li '3.' ] [li '4.' '_' ] ] "
     "[list * [li '*' [p 'l' ] ] ]"},
    {"BlankLineWithoutMarkEndsQuoteAroundItem", ">* ~~~\n>\n\n",
     "[quote [list * tight [li '*' [fence ~~~ '' '' ] ] ] ]"},
    {"IndentedCodeDropsTrailingBlankLines", "    a\n      \n    b\n    \n\nc",
     "[code 'a' '  ' 'b' ] [p 'c' ]"},
    {"TabPartlyUsedByPrefixLeavesSpaces", ">\t\tfoo",
     "[quote [code +2'foo' ] ]"},
    {"TabInsideListItemCode", "-\t\tfoo",
     "[list - tight [li '-' [code +2'foo' ] ] ]"},
    {"HtmlBlockConditions", "<!-- a\nb -->\nc\n\n<div>\nd\n\n<a href=\"x\">\n",
     "[html2 '<!-- a' 'b -->' ] [p 'c' ] [html6 '<div>' 'd' ] "
     "[html7 '<a href=\"x\">' ]"},
    {"HtmlSevenAcceptsRawTextClosingTag", "</pre>\n", "[html7 '</pre>' ]"},
    // commonmark.js counts Unicode spaces (here U+00A0) as white space in
    // tags, and the meaning of documents is judged by it.
    {"HtmlTagWhiteSpaceAsInCommonmarkJs",
     "<div\xC2\xA0x>\n\n<a b=c\xC2\xA0>\n\n<a\fb>",
     "[html6 '<div\xC2\xA0x>' ] [html7 '<a b=c\xC2\xA0>' ] [html7 '<a\fb>' ]"},
    // commonmark.js trims form feeds and vertical tabs from both ends of a
    // paragraph's or heading's text, across line ends, and a paragraph
    // left with only such lines after its definitions disappears.
    {"EdgeFormFeedsAreNotText", "\f*\t;\n\na\v\n\f\n\n# \fb\f",
     "[p '*\t;' ] [p 'a' ] [h1 'b' ]"},
    {"EdgeFormFeedLineEndsNoHardBreak", "a\\\n\f\n\nb  \n\v",
     "[p 'a\\' ] [p 'b' ]"},
    {"EdgeFormFeedsInsideContainers", "> \f\n> a\n\n- \f",
     "[quote [p 'a' ] ] [list - tight [li '-' ] ]"},
    {"FenceInfoTrimsFormFeedsAndVerticalTabs", "```\v js\f\nx\n```\n~~~\v",
     "[fence ``` 'js' 'x' ] [fence ~~~ '' ]"},
    {"ItemOfFormFeedsCannotInterruptParagraph", "a\n+ \v\nb\n1.\t\f\n\n+ \v",
     "[p 'a' / '+ \v' / 'b' / '1.' ] [list + tight [li '+' ] ]"},
    // Whole lines of Unicode spaces at either end go as well when a hard
    // break stands among their line endings (commonmark.js trims the line
    // endings, and the breaks with them); after soft breaks, and within the
    // first and last lines, Unicode spaces stay text.
    {"NoBreakSpaceLinesAtEdgesAreNotText",
     "a  \n\xC2\xA0\n\n\xC2\xA0  \nt\n\n\xE3\x80\x80  \n\xE3\x80\x80\n\n"
     "a\\\n\xC2\xA0",
     "[p 'a' ] [p 't' ] [p ] [p 'a\\' ]"},
    {"NoBreakSpaceLinesAfterSoftBreaksStayText",
     "a\n\xC2\xA0\n\n\xE3\x80\x80\nb",
     "[p 'a' / '\xC2\xA0' ] [p '\xE3\x80\x80' / 'b' ]"},
    {"FormFeedLineAfterDefinitionsVanishes", "[a]: /u\n\f\n\n[b]: /v\n\xC2\xA0",
     "[p '\xC2\xA0' ]"},
    {"FormFeedBeforeBracketIsNoDefinition", "\f[a]: /u", "[p '[a]: /u' ]"},
    {"UnicodeSpacesAtEdgesStayText",
     "\xC2\xA0"
     "a\xE3\x80\x80",
     "[p '\xC2\xA0"
     "a\xE3\x80\x80' ]"},
    {"HtmlSevenNotFromLazyLine", "> a\n<a href=\"x\">",
     "[quote [p 'a' / '<a href=\"x\">' ] ]"},
    {"BlankLineEndsEmptyItemWhateverItsIndent", "-\n   \n  a",
     "[list - tight [li '-' ] ] [p 'a' ]"},
    {"BlankLinesInHtmlBlockKeepListTight", "- <!--\n\n  -->\n- b",
     "[list - tight [li '-' [html2 '<!--' '' '-->' ] ] [li '-' 'b' ] ]"},
    {"HtmlSevenCannotInterruptParagraph", "a\n<a href=\"x\">",
     "[p 'a' / '<a href=\"x\">' ]"},
    {"ThematicBreakRange", " * * *  \n", "[hr '* * *  ' ]"},
    {"LazyContinuation", "> a\nb\n> c", "[quote [p 'a' / 'b' / 'c' ] ]"},
    {"LazyLineCannotBeUnderline", "> a\n---", "[quote [p 'a' ] ] [hr '---' ]"},
    {"EmptyBlockQuote", ">", "[quote ]"},
    {"QuoteInsideItemOffsets", "1. > a\n   > b",
     "[list . tight start=1 [li '1.' [quote [p 'a' / 'b' ] ] ] ]"},
};

INSTANTIATE_TEST_SUITE_P(Parser, BlockEvents, testing::ValuesIn(kEventCases),
                         [](const testing::TestParamInfo<EventCase>& info) {
                           return std::string(info.param.name);
                         });

// U+0000 reads as U+FFFD, which an unquoted attribute value may hold: the
// line is a complete tag and opens an HTML block, as in commonmark.js; a
// tag name or attribute name still cannot hold it.
TEST(BlockEvents, NulInTagsReadsAsReplacementCharacter) {
  using namespace std::string_literals;
  const struct {
    std::string markdown;
    std::string events;
  } cases[] = {
      {"<o r=\0a>\n\nx"s, "[html7 '<o r=\0a>' ] [p 'x' ]"s},
      {"<o r=a\0>"s, "[html7 '<o r=a\0>' ]"s},
      {"<o\0>"s, "[p '<o\0>' ]"s},
      {"<o \0=a>"s, "[p '<o \0=a>' ]"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(c.markdown), c.events) << c.markdown;
  }
}

// commonmark.js defines the definitions of a paragraph that meets a setext
// underline at once and all others after the whole document, so a label
// defined both ways takes the former's destination wherever it stands.
TEST(Definitions, UnderlinedParagraphsDefineFirst) {
  const struct {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"[a]: /late\n\n[b]: /early\n===\n\n[a]: /early\n-\n\n[a] [b]",
       "<p>===</p>\n<p>-</p>\n"
       "<p><a href=\"/early\">a</a> <a href=\"/early\">b</a></p>\n"},
      {"[a]: /1\n\n[a]: /2\n\n[a]", "<p><a href=\"/1\">a</a></p>\n"},
      {"[a]\n\n> [A]: /q\n> -\n\n[a]: /p",
       "<p><a href=\"/q\">a</a></p>\n<blockquote>\n<p>-</p>\n</blockquote>\n"},
  };
  for (const auto& c : cases) {
    const Document doc = parse_document(c.markdown);
    EXPECT_EQ(render_html(c.markdown, doc), c.html) << c.markdown;
  }
}

// commonmark.js matches tags with a pattern whose white space after '='
// gives Unicode spaces back to an unquoted value that needs them, so
// "r=\u3000>" has the value U+3000; an ASCII space alone is no value.
TEST(HtmlTags, UnicodeSpacesCanBeAnUnquotedValue) {
  const struct {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"<a r=\xE3\x80\x80>", "<a r=\xE3\x80\x80>\n"},
      {"<a r=\xE3\x80\x80 >", "<a r=\xE3\x80\x80 >\n"},
      {"<a r=\xC2\xA0 \xC2\xA0 />", "<a r=\xC2\xA0 \xC2\xA0 />\n"},
      {"x <a r=\xE3\x80\x80 >", "<p>x <a r=\xE3\x80\x80 ></p>\n"},
      {"x <a r= \t>", "<p>x &lt;a r= \t&gt;</p>\n"},
      {"<a r= >", "<p>&lt;a r= &gt;</p>\n"},
  };
  for (const auto& c : cases) {
    const Document doc = parse_document(c.markdown);
    EXPECT_EQ(render_html(c.markdown, doc), c.html) << c.markdown;
  }
}

// commonmark.js matches a backslash in a "<...>" destination with "\\.",
// whose "." takes no U+2028 or U+2029: with a backslash before one, there
// is no destination, in a link or a definition.
TEST(Destinations, BackslashBeforeLineSeparatorEndsNoAngleForm) {
  const struct {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"[](<\\\xE2\x80\xA8>)", "<p>[](&lt;\\\xE2\x80\xA8&gt;)</p>\n"},
      {"[a]: <\\\xE2\x80\xA9>\n\n[a]",
       "<p>[a]: &lt;\\\xE2\x80\xA9&gt;</p>\n<p>[a]</p>\n"},
      {"[](<\xE2\x80\xA8>)", "<p><a href=\"%E2%80%A8\"></a></p>\n"},
  };
  for (const auto& c : cases) {
    const Document doc = parse_document(c.markdown);
    EXPECT_EQ(render_html(c.markdown, doc), c.html) << c.markdown;
  }
}

TEST(BlockOffsets, CountFromTheByteOrderMark) {
  const std::string src = "\xEF\xBB\xBF- a";
  const Document doc = parse_document(src);
  ASSERT_GE(doc.events.size(), 2u);
  EXPECT_EQ(doc.events[1].block(), BlockKind::ListItem);
  EXPECT_EQ(doc.events[1].offset, 3u);
}

TEST(BlockOffsets, NulInTheMiddleDoesNotEndTheLine) {
  const std::string src("a\0b\n", 4);
  const Document doc = parse_document(src);
  uint32_t covered = 0;
  for (const Event& e : doc.events) {
    if (e.type == EventType::Text) covered += e.length;
  }
  EXPECT_EQ(covered, 3u);
}

// GitHub Flavored Markdown as GitHub's renderer (cmark-gfm 0.29.0.gfm.6)
// reads it; each case's HTML was checked against cmark-gfm. "lcr-" are the
// column alignments, "th"/"tr" rows, "cell+" a cell past the column count,
// "[x]"/"[ ]" task boxes, "^" a footnote reference, "fn" a definition.
const EventCase kGfmEventCases[] = {
    // The lines before a header hold no link reference definitions, and
    // "<textarea" opens no HTML block (CommonMark 0.29, GitHub's base).
    {"TablePreambleHoldsNoDefinitions", "[o]:p\n\\ |)\n-|-",
     "[p '[o]:p' ] [table -- [th [cell '\\' '\\' ] [cell ')' ')' ] ] ]"},
    {"TextareaIsInlineHtml", "<textarea></textarea>\nx",
     "[p '<textarea>' '</textarea>' / 'x' ]"},
    // HTML comments as CommonMark 0.29 has them.
    {"Comments029", "a <!-- b -- c --> <!----> <!-- d -->",
     "[p 'a <!-- b -- c --> ' '<!---->' ' ' '<!-- d -->' ]"},
    // A lazy line keeps its leading white space for a code span.
    {"LazyLineKeepsSpacesInCodeSpan", "> `\n `\n> a\n  b",
     "[quote [p span / ' ' span / 'a' / 'b' ] ]"},
    {"TableWithAlignments",
     "a | b | c\n:-|:-:|-:\n1 | 2 | 3",
     "[table lcr [th [cell 'a' 'a' ] [cell 'b' 'b' ] [cell 'c' 'c' ] ] [tr [cell '1' '1' ] [cell '2' '2' ] [cell '3' '3' ] ] ]"},
    {"TableHeaderIsTheParagraphsLastLine",
     "x\n| a |\n|---|",
     "[p 'x' ] [table - [th [cell 'a' 'a' ] ] ]"},
    {"TableHeaderCountMustMatch",
     "| a |\n|---|---|",
     "[p '| a |' / '|---|---|' ]"},
    {"TableEndsAtBlankOrPipeOnly",
     "| a |\n|---|\n| b\n|\nc",
     "[table - [th [cell 'a' 'a' ] ] [tr [cell 'b' 'b' ] ] ] [p '|' / 'c' ]"},
    {"TableRowsWithoutPipes",
     "| a | b |\n|---|---|\nc | d",
     "[table -- [th [cell 'a' 'a' ] [cell 'b' 'b' ] ] [tr [cell 'c' 'c' ] [cell 'd' 'd' ] ] ]"},
    {"TableShortAndLongRows",
     "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |",
     "[table -- [th [cell 'a' 'a' ] [cell 'b' 'b' ] ] [tr [cell '1' '1' ] ] [tr [cell '1' '1' ] [cell '2' '2' ] [cell+ '3' '3' ] ] ]"},
    {"TableEscapedPipes",
     "| a \\| b | `c\\|d` |\n|---|---|",
     "[table -- [th [cell 'a \\| b' 'a \\| b' ] [cell '`c\\|d`' span 'c\\|d' span ] ] ]"},
    {"TableIndentedLineIsCode",
     "| a |\n|---|\n    | b |",
     "[table - [th [cell 'a' 'a' ] ] ] [code '| b |' ]"},
    {"TableLazyLineAfterTableInQuote",
     "> | a |\n> |---|\n| b |",
     "[quote [table - [th [cell 'a' 'a' ] ] ] ] [p '| b |' ]"},
    {"TableSetextUnderlineFirst",
     "a|b\n---",
     "[h2- 'a|b' ]"},
    {"TaskItems",
     "- [ ] a\n- [x] b\n- [X] c\n- [ ]\n-  [ ] d",
     "[list - tight [li '-' [ ] 'a' ] [li '-' [x] 'b' ] [li '-' [x] 'c' ] [li '-' '[ ]' ] [li '-' [ ] 'd' ] ]"},
    {"TaskItemCheckedByXAnywhereOnLine",
     "- [ ] a [x]",
     "[list - tight [li '-' [x] 'a [x]' ] ]"},
    {"TaskInQuoteIsNoTask",
     "> - [ ] a",
     "[quote [list - tight [li '-' '[ ] a' ] ] ]"},
    {"TaskBoxNeedsSpaceAfter",
     "- [x]y\n1. [ ] z",
     "[list - tight [li '-' '[x]y' ] ] [list . tight start=1 [li '1.' [ ] 'z' ] ]"},
    {"Strikethrough",
     "~a~ ~~b~~ ~~~c~~~ ~d~~ e~f~g",
     "[p span 'a' span ' ' span 'b' span ' ~~~c~~~ ' span 'd~~ e' span 'f~g' ]"},
    {"StrikethroughUnequalRunsKeepOpener",
     "~x~~ y~",
     "[p span 'x~~ y' span ]"},
    {"AutolinkLiterals",
     "www.a.com http://b.org/x. (www.c.com) x@y.zz mailto:m@n.oo",
     "[p span 'www.a.com' span ' ' span 'http://b.org/x' span '. (' span 'www.c.com' span ') ' span 'x@y.zz' span ' ' span 'mailto:m@n.oo' span ]"},
    {"AutolinkLiteralNotInBrackets",
     "[x www.a.com",
     "[p '[x www.a.com' ]"},
    {"AutolinkLiteralRules",
     "awww.a.com www.a_b.com xhttp://a.com www.a.com/&amp; www.a.com/((b)))",
     "[p 'awww.a.com www.a_b.com xhttp://a.com ' span 'www.a.com/' span '&amp; ' span 'www.a.com/((b))' span ')' ]"},
    {"EmailWithEscape",
     "foo\\+bar@baz.com",
     "[p span 'foo\\+bar@baz.com' span ]"},
    {"FootnoteReferenceAndDefinition",
     "a[^1] b[^2]\n\n[^1]: note\n    more\n\n    para",
     "[p 'a' ^'[^1]' ' b[^2]' ] [fn '1' [p 'note' / 'more' ] [p 'para' ] ]"},
    {"FootnoteDefinitionInterruptsParagraph",
     "a\n[^x]: b",
     "[p 'a' ] [fn 'x' [p 'b' ] ]"},
    {"FootnoteDefinitionEndsAtSpacesLine",
     "[^1]: a\n   \n    b",
     "[fn '1' [p 'a' ] ] [code 'b' ]"},
    {"FootnoteUnusedLabelIsText",
     "[^a*b*] [^]",
     "[p '[^a*b*] [^]' ]"},
    {"FootnoteImageOpenerKeepsBang",
     "![^1]\n\n[^1]: x",
     "[p '!' ^'[^1]' ] [fn '1' [p 'x' ] ]"},
};

class GfmEvents : public testing::TestWithParam<EventCase> {};

TEST_P(GfmEvents, MatchExpected) {
  EXPECT_EQ(dump(GetParam().markdown, Flavor::Gfm), GetParam().events)
      << GetParam().markdown;
}

INSTANTIATE_TEST_SUITE_P(Parser, GfmEvents, testing::ValuesIn(kGfmEventCases),
                         [](const testing::TestParamInfo<EventCase>& info) {
                           return std::string(info.param.name);
                         });

// How each soft break is stored, in order: "text" or "span" when it is
// folded into the normal text or the span end right before it, "own" when
// it is an event of its own.
std::string soft_breaks(std::string_view src, Flavor flavor) {
  const Document doc = parse_document(src, flavor);
  std::string out;
  auto add = [&](const char* how) {
    if (!out.empty()) out += ' ';
    out += how;
  };
  for (const Event& e : doc.events) {
    if (is_soft_break(e)) add("own");
    if (e.soft_break_after) {
      add(e.type == EventType::LeaveSpan ? "span" : "text");
    }
  }
  return out;
}

struct FoldCase {
  const char* name;
  const char* markdown;
  const char* breaks;
  Flavor flavor;
};

class SoftBreakFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(SoftBreakFolding, OnlyWhereTheEventBeforeEndsAtTheLineEnding) {
  EXPECT_EQ(soft_breaks(GetParam().markdown, GetParam().flavor),
            GetParam().breaks)
      << GetParam().markdown;
}

const FoldCase kFoldCases[] = {
    {"Text", "a\nb\r\nc\rd", "text text text", Flavor::CommonMark},
    {"InContainers", "> a\n> b\n- c\n  d\n\n  e\n  f", "text text text",
     Flavor::CommonMark},
    {"LazyLine", "> a\nb\nc", "text text", Flavor::CommonMark},
    // The spaces the break drops lie between the text and the line ending.
    {"SpacesDropped", "a \nb\t\nc", "own text", Flavor::CommonMark},
    {"LineOfSpacesAfterSpan", "*a* \nb", "own", Flavor::CommonMark},
    {"SpanEnds", "*a*\n**b**\n`c`\n[d](e)\n<ab:g>\nh", "span span span span span",
     Flavor::CommonMark},
    {"DelimiterLeftText", "a *\nb", "text", Flavor::CommonMark},
    // After an opening delimiter, raw HTML or a code span's piece the break
    // stays an event.
    {"NotFolded", "a <b\nc> `d\ne` [f\ng](h)", "own own text",
     Flavor::CommonMark},
    {"GfmLiteralsAndStrike", "www.a.b\na@b.co\n~~c~~\nd", "span span span",
     Flavor::Gfm},
    {"GfmFootnoteReference", "[^a]\nb\n\n[^a]: c", "own", Flavor::Gfm},
};

INSTANTIATE_TEST_SUITE_P(Parser, SoftBreakFolding, testing::ValuesIn(kFoldCases),
                         [](const testing::TestParamInfo<FoldCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(GfmEvents, CommonMarkFlavourReadsNoneOfThem) {
  EXPECT_EQ(dump("| a |\n|---|\n- [ ] b\n~~c~~ www.d.com [^e]\n\n[^e]: f"),
            "[p '| a |' / '|---|' ] [list - tight [li '-' '[ ] b' / '~~c~~ www.d.com ' span '^e' span ] ]");
}

}  // namespace
}  // namespace tidymark
