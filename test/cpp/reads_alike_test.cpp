// Pairs of texts whose events must and must not read alike for the meaning
// signature; a pair that reads alike must have equal signatures.
#include "meaning/reads_alike.h"

#include <gtest/gtest.h>

#include <string>

#include "meaning/meaning.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

// Pairs the two event lists by index, so it can only accept texts whose parses give the same
// number of events; a loose list beside a tight one needs the EventMatch walk used further down.
// Each EventSide joins a text to its own document, because an event holds offsets into that text
// and, for links, an index into that document's list.
bool events_alike(const std::string& a, const std::string& b, Flavor flavor) {
  const Document da = parse_document_body(a, flavor);
  const Document db = parse_document_body(b, flavor);
  // Besides settling the answer early, equal counts keep db.events[i] in range in the loop below.
  if (da.events.size() != db.events.size()) return false;
  const EventSide sa{a, &da};
  const EventSide sb{b, &db};
  for (size_t i = 0; i < da.events.size(); ++i) {
    if (!reads_alike(da.events[i], sa, db.events[i], sb)) return false;
  }
  return true;
}

TEST(ReadsAlike, WhatTheSignatureIgnoresAndWhatItReads) {
  struct Case {
    const char* a;
    const char* b;
    bool alike;
    // Rows that leave this out are parsed as CommonMark; task items, tables, strikethrough and
    // bare www links name Gfm.
    Flavor flavor = Flavor::CommonMark;
  };
  // A row marked true also demands equal event counts, so the definition in the [a][x] row must
  // add no event of its own. Hard breaks are alike with two or three trailing spaces, but not when
  // one is spelled with a backslash.
  const Case cases[] = {
      // What the canonical style changes on purpose.
      {"* a\n* b\n", "- a\n- b\n", true},
      {"3) a\n4) b\n", "1. a\n2. b\n", true},
      {"_x_ and __y__\n", "*x* and **y**\n", true},
      {"``a``\n", "`a`\n", true},
      {"a  \nb\n", "a   \nb\n", true},
      {"a\\\nb\n", "a  \nb\n", false},
      {"Title\n=====\n", "# Title\n", true},
      {"[a][x]\n\n[x]: /u \"t\"\n", "[a](/u \"t\")\n", true},
      {"    code\n", "```\ncode\n```\n", true},
      {"~~~~ js\nx\n~~~~\n", "```js\nx\n```\n", true},
      {"***\n", "---\n", true},
      {"- a\n  - b\n", "* a\n  + b\n", true},
      // What it reads.
      {"- a\n", "1. a\n", false},
      {"*a*\n", "**a**\n", false},
      {"a  b\n", "a b\n", false},
      {"[a](/u)\n", "[a](/v)\n", false},
      {"[a](/u \"t\")\n", "[a](/u)\n", false},
      {"![a](/u \"t\")\n", "![a](/u \"s\")\n", false},
      {"```js\nx\n```\n", "```\nx\n```\n", false},
      {"# a\n", "## a\n", false},
      {"<http://a>\n", "[http://a](http://a)\n", false},
      {"<a@b.c>\n", "<mailto:a@b.c>\n", false},
      {"```\n  x\n```\n", "```\nx\n```\n", false},
      {"<div>\n a\n</div>\n", "<div>\na\n</div>\n", false},
      {"> a\n", "a\n", false},
      {"- [ ] a\n", "- [x] a\n", false, Flavor::Gfm},
      {"| a |\n| - |\n", "| a |\n| :- |\n", true, Flavor::Gfm},
      {"~a~\n", "~~a~~\n", true, Flavor::Gfm},
      {"www.a.bc\n", "http://www.a.bc\n", false, Flavor::Gfm},
  };
  for (const Case& c : cases) {
    const bool alike = events_alike(c.a, c.b, c.flavor);
    EXPECT_EQ(alike, c.alike) << c.a << " / " << c.b;
    // Checked one way only: unlike events may still share a signature. "a  b" and "a b" are unlike
    // here, yet the next test expects a run of blanks to match a single space, with equal hashes.
    if (alike) {
      ParseScratch scratch;
      EXPECT_EQ(parse_meaning_hash(c.a, scratch, c.flavor),
                parse_meaning_hash(c.b, scratch, c.flavor))
          << c.a << " / " << c.b;
    }
  }
}

// The walk over whole documents: a loose item's paragraph beside a tight
// item's text, and white space runs of any length, but only where the
// signature collapses them.
TEST(ReadsAlike, EventMatchWalksLooseBesideTightAndCollapsedRuns) {
  struct Case {
    const char* a;
    const char* b;
    bool alike;
  };
  // Loose items carry paragraph block events that tight ones lack, so the counts differ in rows
  // marked true. A no-break space does not merge with the space after it, and a code tag in an
  // earlier paragraph is enough to stop collapsing in a later one.
  const Case cases[] = {
      {"- a\n\n- b\n", "- a\n- b\n", true},
      {"- a\n- b\n", "- a\n\n- b\n", true},
      {"- a\n\n  - b\n", "- a\n  - b\n", true},
      {"1. a\n\n   > b\n", "1. a\n   > b\n", true},
      {"- a  b\n", "- a b\n", true},
      {"a \t b\n", "a b\n", true},
      {"- a\n\n  b\n", "- a\n  b\n", false},       // two paragraphs, one
      {"- a\n\n  b\n", "- a b\n", false},
      {"> - a\n>\n> - b\n", "> - a\n> - b\n", true},
      {"a b\n", "ab\n", false},
      {"a\u00a0 b\n", "a\u00a0b\n", false},
      {"<code>a  b</code>\n", "<code>a b</code>\n", false},
      {"<code>x</code>\n\na  b\n", "<code>x</code>\n\na b\n", false},
      {"- a\n\n- b\n\nc\n", "- a\n- b\n\nc\n", true},
  };
  for (const Case& c : cases) {
    const Document da = parse_document_body(c.a);
    const Document db = parse_document_body(c.b);
    EventMatch match;
    match.begin(EventSide{c.a, &da}, 0, da.events.size(), true);
    bool taken = true;
    for (const Event& e : db.events) {
      // After the first refusal the && skips take(), so the walk gets no further events and the
      // result stays false.
      taken = taken && match.take(e, EventSide{c.b, &db});
    }
    // Accepting all of b's events is not enough, since some of a's could still be unmatched;
    // complete() has to agree as well.
    const bool alike = taken && match.complete();
    EXPECT_EQ(alike, c.alike) << c.a << " / " << c.b;
    if (alike) {
      ParseScratch scratch;
      EXPECT_EQ(parse_meaning_hash(c.a, scratch, Flavor::CommonMark),
                parse_meaning_hash(c.b, scratch, Flavor::CommonMark))
          << c.a << " / " << c.b;
    }
  }
}

}  // namespace
}  // namespace tidymark
