/*
 * Tests the UTF conversions: utf8_lossy replaces each ill-formed stretch of UTF-8 with U+FFFD,
 * utf8_to_utf16 produces UTF-16 with surrogate pairs, and utf16_to_utf8_lossy replaces unpaired
 * surrogates. A final round trip checks that the two directions undo each other on valid text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf.hpp"

namespace vn::base {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct LossyCase {
  const char* name;
  std::string in;
  std::string out;
};

// Cases from the Unicode standard's table of maximal subparts and its neighbours.
TEST(Utf8Lossy, EachMaximalSubpartBecomesOneReplacement) {
  // A maximal subpart is the longest start of a valid sequence, and it ends at the first byte that
  // cannot continue it; that byte then starts afresh. So E2 82 followed by C3 is one replacement,
  // and C3 A9 still decodes. Bytes that can never begin a valid sequence, such as C0, C1, F5 to FF
  // or a stray continuation, each become one replacement. After E0, only A0 to BF may follow, so
  // E0 80 80 splits into three.
  const LossyCase cases[] = {
      {"empty", "", ""},
      {"ascii", "abc", "abc"},
      {"valid of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"each continuation on its own", "\x80\xBF", R + R},
      {"C0 and C1 are never leads", "\xC0\xAF\xC1\xBF", R + R + R + R},
      {"F5 to FF are never leads", "\xF5\x80\xFF", R + R + R},
      {"truncated two-byte at end", "a\xC3", "a" + R},
      {"truncated three-byte is one subpart", "\xE2\x82z", R + "z"},
      {"truncated four-byte is one subpart", "\xF0\x9F\x98z", R + "z"},
      {"truncated four-byte at end", "\xF0\x9F\x98", R},
      {"overlong three-byte: E0 then 80 splits", "\xE0\x80\x80", R + R + R},
      {"surrogate ED A0 80 is three", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF: F4 90 splits", "\xF4\x90\x80\x80", R + R + R + R},
      {"overlong four-byte: F0 80 splits", "\xF0\x80\x80\x80", R + R + R + R},
      {"a new lead ends the subpart and is decoded", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {"largest valid", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"Unicode table example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.name;
}

TEST(Utf8ToUtf16, EncodesBasicPlaneAndSurrogatePairs) {
  EXPECT_EQ(utf8_to_utf16(""), u"");
  EXPECT_EQ(utf8_to_utf16("VarnokPhone"), u"VarnokPhone");
  EXPECT_EQ(utf8_to_utf16("\xC3\xA9\xE2\x82\xAC"), u"\u00E9\u20AC");
  // Above the basic plane, each character becomes two units, and the largest valid code point
  // gives DBFF DFFF.
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(utf8_to_utf16("\xF4\x8F\xBF\xBF"), (std::u16string{0xDBFF, 0xDFFF}));
  // U+FFFF is a valid noncharacter and is kept, not replaced.
  EXPECT_EQ(utf8_to_utf16("\xEF\xBF\xBF"), (std::u16string{0xFFFF}));
  // Bytes that are not UTF-8 never turn into surrogates or garbage.
  EXPECT_EQ(utf8_to_utf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
}

TEST(Utf16ToUtf8Lossy, UnpairedSurrogatesBecomeReplacements) {
  struct Case {
    const char* name;
    std::u16string in;
    std::string out;
  };
  // In "two highs then low", the first high has no low after it, so it becomes one replacement,
  // and the second pairs with the low.
  const Case cases[] = {
      {"empty", u"", ""},
      {"basic plane", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high at end", {u'a', 0xD83D}, "a" + R},
      {"lone low", {0xDE00, u'a'}, R + "a"},
      {"high then non-low", {0xD83D, u'x'}, R + "x"},
      {"two highs then low pair up once", {0xD83D, 0xD83D, 0xDE00}, R + "\xF0\x9F\x98\x80"},
      {"reversed pair", {0xDE00, 0xD83D}, R + R},
      {"U+FFFF kept", {0xFFFF}, "\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8_lossy(c.in), c.out) << c.name;
}

TEST(Utf, RoundTripThroughUtf16) {
  // ASCII, two-byte and four-byte characters are mixed, so the round trip covers every length of
  // sequence both converters produce.
  const std::string text = "201@sip.example \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x93\x9E";
  EXPECT_EQ(utf16_to_utf8_lossy(utf8_to_utf16(text)), text);
}

}  // namespace
}  // namespace vn::base
