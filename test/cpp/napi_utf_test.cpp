// The addon's UTF-8 / UTF-16 converters. What the host would produce is the
// reference: lone surrogates become U+FFFD on the way in, and on the way out
// only well-formed UTF-8 is decoded here (the rest is left to the host).
#include <gtest/gtest.h>

#include <string>

#include "napi/utf.h"

namespace tidymark::napi {
namespace {

std::string to_utf8(const std::u16string& units, bool* replaced = nullptr) {
  std::string out(utf8_length(units.data(), units.size()), '\0');
  bool any = false;
  encode_utf8(units.data(), units.size(), out.data(), &any);
  if (replaced != nullptr) *replaced = any;
  return out;
}

TEST(NapiUtf, EncodesEveryLengthAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
    bool replaced;
  };
  const Case cases[] = {
      {u"", "", false},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3), false},
      {u"\u007F\u0080", "\x7F\xC2\x80", false},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80", false},
      {u"\uFFFF", "\xEF\xBF\xBF", false},
      {u"\uFFFD", "\xEF\xBF\xBD", false},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", false},
      {u"x\xD800", "x\xEF\xBF\xBD", true},
      {u"\xDC00x", "\xEF\xBF\xBDx", true},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", true},
      {u"\uFFFD\xDBFF", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
  };
  for (const Case& c : cases) {
    bool replaced = false;
    EXPECT_EQ(to_utf8(c.in, &replaced), c.out);
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(has_lone_surrogate(c.in.data(), c.in.size()), c.replaced);
  }
}

TEST(NapiUtf, RoundTripsAtEveryOffsetOfTheAsciiBlocks) {
  // Single characters, and runs of multi-byte characters of every length
  // back to back (a word of a non-Latin script) between ASCII.
  const std::u16string pieces[] = {
      u"\u00E9", u"\u2014", u"\U0001F600", u"\0", u"\u65E5\u672C\u8A9E",
      u"\u00E9\U0001F600\u2014\u00FF\uFFFD", u"\u0416\u0416\u0416\u0416\u0416"};
  for (const std::u16string& piece : pieces) {
    for (size_t run = 0; run <= 40; ++run) {
      const std::u16string units =
          std::u16string(run, u'a') + piece + std::u16string(run, u'b') + piece;
      std::u16string back;
      ASSERT_TRUE(decode_utf8(to_utf8(units), &back));
      EXPECT_EQ(back, units) << "run " << run;
    }
  }
}

// The length is counted eight units at a time, and code point by code
// point in a block that holds a surrogate: at every offset of a pair or a
// lone surrogate across those blocks it must be what encoding writes.
TEST(NapiUtf, CountsTheEncodedLengthAtEveryBlockOffset) {
  const std::u16string pieces[] = {u"\U0001F600", u"\xD800", u"\xDC00",
                                   u"\xDBFF\xDFFF", u"\u07FF\u0800", u"\u00E9"};
  for (const std::u16string& piece : pieces) {
    for (size_t run = 0; run <= 20; ++run) {
      const std::u16string units = std::u16string(run, u'a') + piece +
                                   std::u16string(run % 9, u'\u65E5') + piece +
                                   std::u16string(17, u'b');
      std::string out(units.size() * 3, '\0');
      bool replaced = false;
      const size_t written =
          encode_utf8(units.data(), units.size(), out.data(), &replaced);
      EXPECT_EQ(utf8_length(units.data(), units.size()), written) << "run " << run;
    }
  }
}

TEST(NapiUtf, RejectsIllFormedUtf8) {
  const char* const cases[] = {
      "\x80",              // continuation without a lead byte
      "\xC0\xAF",          // overlong two-byte form
      "\xC1\xBF",          // overlong two-byte form
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xED\xA0\x80",      // encoded surrogate
      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte that is never valid
      "\xE2\x80",          // truncated at the end
      "\xE2\x28\xA1",      // bad continuation
      "abcdefgh\xFF",      // after a full ASCII block
      "\xE6\x97\xA5\xE6\x9C",  // truncated after a run of characters
      "\xE6\x97\xA5\x80x",    // stray continuation after a character
  };
  for (const char* c : cases) {
    std::u16string out;
    EXPECT_FALSE(decode_utf8(c, &out)) << c;
  }
}

TEST(NapiUtf, FindsTheAsciiPrefix) {
  EXPECT_EQ(ascii_prefix(""), 0u);
  EXPECT_EQ(ascii_prefix("abc"), 3u);
  EXPECT_EQ(ascii_prefix(std::string(9, 'a') + "\xC3\xA9"), 9u);
  EXPECT_EQ(ascii_prefix(std::string(16, 'a')), 16u);
  EXPECT_EQ(ascii_prefix(std::string("\x7F\x80", 2)), 1u);
}

TEST(NapiUtf, DecodesLatin1InPlaceAndRejectsWhatIsNotWellFormed) {
  struct Case {
    std::string in;
    const char* out;  // nullptr: ill-formed
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xC2\x80\xC3\xBF", "\x80\xFF"},
      {std::string(9, 'a') + "\xC3\xA9" + std::string(9, 'b'),
       "aaaaaaaaa\xE9"
       "bbbbbbbbb"},
      {"\xC3", nullptr},      // truncated at the end
      {"\xC3x", nullptr},     // lead without its continuation
      {"\xA9", nullptr},      // continuation without a lead byte
      {"\xC0\xAF", nullptr},  // overlong form of "/"
      {"\xC1\xBF", nullptr},  // overlong form of U+007F
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    const size_t n = decode_latin1(text, text.data());
    if (c.out == nullptr) {
      EXPECT_EQ(n, kIllFormed) << c.in;
    } else {
      ASSERT_NE(n, kIllFormed) << c.in;
      EXPECT_EQ(text.substr(0, n), c.out) << c.in;
    }
  }
}

TEST(NapiUtf, MaxByteTellsAsciiAndLatin1FromWiderText) {
  EXPECT_EQ(max_byte(""), 0);
  EXPECT_LT(max_byte(std::string(33, 'z')), 0x80);
  EXPECT_LT(max_byte(std::string(33, 'z') + "\xC3\xBF"), 0xC4);
  EXPECT_GE(max_byte(std::string(33, 'z') + "\xC4\x80"), 0xC4);  // U+0100
  EXPECT_GE(max_byte("\xF0\x9F\x98\x80" + std::string(33, 'z')), 0xC4);
}

}  // namespace
}  // namespace tidymark::napi
