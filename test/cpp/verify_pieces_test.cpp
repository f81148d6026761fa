// A large paragraph's written lines verified in pieces (PieceVerifier):
// what the pieces show must be what the lines' whole parse shows. Here the
// pieces are cut at every line ending a piece may end at, so that every
// kind of cut is tried on small paragraphs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formatter/formatter.h"
#include "formatter/verify_pieces.h"
#include "meaning/meaning.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

constexpr size_t kEveryLine = 1;

// The source's paragraph: its inline events are [1, size - 1) when the
// source is one paragraph.
bool one_paragraph(const Document& doc) {
  const std::vector<Event>& e = doc.events;
  if (doc.has_definitions || e.size() < 2) return false;
  for (size_t i = 1; i + 1 < e.size(); ++i) {
    if (e[i].type == EventType::EnterBlock ||
        e[i].type == EventType::LeaveBlock) {
      return false;
    }
  }
  return e.front().type == EventType::EnterBlock &&
         e.front().block() == BlockKind::Paragraph;
}

// What block verification's whole parse shows: the lines are one paragraph
// that defines nothing, and their signature is the source paragraph's.
bool whole_means(const std::string& lines, const std::string& source,
                 const Document& doc, Flavor flavor) {
  const Document back = parse_document_body(lines, flavor);
  if (!one_paragraph(back)) return false;
  MeaningSignature want(MeaningSignature::Form::Text);
  want.add_inline(source, doc, 1, doc.events.size() - 1);
  MeaningSignature got(MeaningSignature::Form::Text);
  got.add_document(lines, back);
  got.end_document();
  return want.text() == got.text();
}

struct Case {
  const char* source;  // one paragraph
  const char* lines;   // written for it
  Flavor flavor;
  bool shown;  // whether the pieces show it
};

TEST(VerifyPieces, ShowsWhatTheWholeParseShows) {
  constexpr Flavor kCm = Flavor::CommonMark;
  constexpr Flavor kGfm = Flavor::Gfm;
  const Case cases[] = {
      // Rewritten delimiters, breaks and layout, the same meaning.
      {"_a_\n_b_\n__c__\n_d_", "*a*\n*b*\n**c**\n*d*", kCm, true},
      {"a  \nb\\\nc  \nd", "a\\\nb\\\nc\\\nd", kCm, true},
      {"a  \nb\\\nc  \nd", "a  \nb  \nc\\\nd", kCm, true},
      {"*a*\n*b*\n*c*\n*d*", "*a* *b*\n*c* *d*", kCm, true},
      {"_a_ *b c* d\ne\nf", "*a* *b c* d\ne\nf", kCm, true},
      {"~~a~~\nb ~c~\nd", "~~a~~\nb ~c~\nd", kGfm, true},
      {"a www.x.org\nb\nc", "a www.x.org\nb\nc", kGfm, true},
      // The same meaning, where a cut could be read across: not shown, the
      // lines are parsed whole.
      {"*a\nb*\nc", "*a\nb*\nc", kCm, false},
      {"`a\nb`\nc", "`a\nb`\nc", kCm, false},
      {"~a\nb~\nc", "~a\nb~\nc", kGfm, false},
      // Another meaning, where each piece by itself reads like its part:
      // an opener left for a closer after the cut, a code span, raw HTML
      // and a link over it, a break that the next line decides.
      {"\\*a\nb\\*\nc", "*a\nb*\nc", kCm, false},
      {"\\_a\nb\\_\nc", "_a\nb_\nc", kCm, false},
      {"\\*\\*a\nb\\*\\*\nc", "**a\nb**\nc", kCm, false},
      {"\\~a\nb\\~\nc", "~a\nb~\nc", kGfm, false},
      {"\\`a\nb\\`\nc", "`a\nb`\nc", kCm, false},
      {"&lt;a\nb=\"c\"&gt;\nd", "<a\nb=\"c\">\nd", kCm, false},
      {"\\[a\nb\\](c)\nd", "[a\nb](c)\nd", kCm, false},
      {"\\[a\\](\nb)\nc", "[a](\nb)\nc", kCm, false},
      {"\\[a\\]:\nb\nc", "[a]:\nb\nc", kCm, false},
      {"a\nb\nc", "a  \nb\nc", kCm, false},
      {"a\nb\nc", "a\\\nb\nc", kCm, false},
      // Lines that the line before reads with, or that open a block.
      {"a\n\\===\nb", "a\n===\nb", kCm, false},
      {"a\n\\---\nb", "a\n---\nb", kCm, false},
      {"a|b\n\\-|-\nc", "a|b\n-|-\nc", kGfm, false},
      {"a\n\\# b\nc", "a\n# b\nc", kCm, false},
      {"a\n\\> b\nc", "a\n> b\nc", kCm, false},
      {"a\n\\* b\nc", "a\n* b\nc", kCm, false},
      {"a\n\\*\\*\\*\nc", "a\n***\nc", kCm, false},
  };
  PieceVerifier verifier;
  for (const Case& c : cases) {
    const std::string source = c.source;
    const std::string lines = c.lines;
    const Document doc = parse_document_body(source, c.flavor);
    ASSERT_TRUE(one_paragraph(doc)) << c.source;
    const bool shown = verifier.means(lines, source, doc, 1,
                                      doc.events.size() - 1, c.flavor,
                                      kEveryLine);
    EXPECT_EQ(shown, c.shown) << c.source << " as " << c.lines;
    if (shown) {
      EXPECT_TRUE(whole_means(lines, source, doc, c.flavor)) << c.lines;
    }
  }
}

TEST(VerifyPieces, LargeParagraphIsShownInPieces) {
  // Pieces of the default size over a paragraph of many lines, the
  // signatures compared and dropped as they grow; one line changed in
  // meaning near the end is found.
  std::string source;
  std::string lines;
  for (int i = 0; i < 40000; ++i) {
    source += i % 3 == 0 ? "_a_ b\n" : "c  \n";
    lines += i % 3 == 0 ? "*a* b\n" : "c\\\n";
  }
  source += "d";
  lines += "d";
  const Document doc = parse_document_body(source);
  ASSERT_TRUE(one_paragraph(doc));
  PieceVerifier verifier;
  const size_t piece_bytes = PieceSizes().piece_bytes;
  EXPECT_TRUE(verifier.means(lines, source, doc, 1, doc.events.size() - 1,
                             Flavor::CommonMark, piece_bytes));
  std::string other = lines;
  other.replace(other.size() - 20, 1, "x");
  EXPECT_FALSE(verifier.means(other, source, doc, 1, doc.events.size() - 1,
                              Flavor::CommonMark, piece_bytes));
}

// Random paragraphs and random rewritings of them: whenever the pieces
// show the lines to mean the paragraph, the whole parse must show it too.
TEST(VerifyPieces, NeverShowsWhatTheWholeParseDoesNot) {
  static const char* const kBits[] = {
      "a",  "b",  " ",   "*",  "_",   "**", "__",   "~",  "~~", "\\",
      "`",  "[",  "](",  ")",  "<a",  ">",  "&lt;", "=",  "-",  "|",
      "# ", "> ", "1) ", "  ", "\\*", "\\_", "www.x.y", "\xC2\xA0", "\n", "\n",
      "\n"};
  std::mt19937 random(15);
  PieceVerifier verifier;
  size_t shown = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string source = "a";
    const int bits = 4 + static_cast<int>(random() % 24);
    for (int i = 0; i < bits; ++i) source += kBits[random() % std::size(kBits)];
    source += "b";
    const Flavor flavor = round % 2 ? Flavor::Gfm : Flavor::CommonMark;
    const Document doc = parse_document_body(source, flavor);
    if (!one_paragraph(doc)) continue;
    // Rewritten: delimiters swapped, escapes dropped or added, breaks
    // joined, spelled with spaces or a backslash.
    std::string lines;
    for (size_t i = 0; i < source.size(); ++i) {
      const char c = source[i];
      const unsigned pick = random() % 16;
      if (c == '_' && pick < 6) {
        lines += '*';
      } else if (c == '\\' && pick < 6) {
        continue;
      } else if (c == '\n' && pick < 3) {
        lines += ' ';
      } else if (c == '\n' && pick < 5) {
        lines += "  \n";
      } else if (c == '\n' && pick < 7) {
        lines += "\\\n";
      } else if ((c == '*' || c == '[' || c == '`') && pick < 2) {
        lines += '\\';
        lines += c;
      } else {
        lines += c;
      }
    }
    const bool pieces = verifier.means(lines, source, doc, 1,
                                       doc.events.size() - 1, flavor,
                                       kEveryLine);
    if (!pieces) continue;
    ++shown;
    ASSERT_TRUE(whole_means(lines, source, doc, flavor))
        << "source: " << source << "\nlines: " << lines;
  }
  // The pieces show a fair share, so the comparison above is tried.
  EXPECT_GT(shown, 1000u);
}

}  // namespace
}  // namespace tidymark
