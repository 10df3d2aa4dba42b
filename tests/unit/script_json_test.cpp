/*
 * Tests read_script_json, which parses JSON under a nesting limit and turns strings holding
 * unpaired surrogate escapes into binary values marked by is_lone_surrogate_text, and tests the
 * clipping helpers that shorten long text to its start plus a byte count. Each lookup reads one
 * key and compares either the text or the raw bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clipped_text.hpp"
#include "base/script_json.hpp"

namespace vn::base {
namespace {

// Binary values hold the encoded bytes; copying them into a string lets them be compared like the
// text cases.
std::string lone_bytes(const Json& v) {
  const auto& b = v.get_binary();
  return std::string(b.begin(), b.end());
}

TEST(ScriptJson, StringsWithLoneSurrogatesBecomeMarkedBytes) {
  struct Case {
    std::string text;
    std::string key;
    bool lone;
    std::string value;  // UTF-8, or the generalised UTF-8 of a lone-surrogate string
  };
  // A proper surrogate pair still gives ordinary text, and an escaped backslash before "u" is no
  // escape at all; a lone surrogate in one key or in a nested value does not mark its neighbours.
  const std::vector<Case> cases = {
      {R"({"a":"x\ud800y"})", "a", true, "x\xED\xA0\x80y"},
      {R"({"a":"\uDC00"})", "a", true, "\xED\xB0\x80"},
      {R"({"a":"\ud800\ud800"})", "a", true, "\xED\xA0\x80\xED\xA0\x80"},
      {R"({"a":"\udc00\ud800"})", "a", true, "\xED\xB0\x80\xED\xA0\x80"},
      {R"({"a":"\ud83d\ude00"})", "a", false, "\xF0\x9F\x98\x80"},
      {R"({"a":"\\ud800"})", "a", false, "\\ud800"},
      {R"({"\ud800":"k","b":"\ud800","c":"\u00e9"})", "b", true, "\xED\xA0\x80"},
      {R"({"\ud800":"k","b":"\ud800","c":"\u00e9"})", "c", false, "\xC3\xA9"},
      {R"({"a":["x",{"b":"\ud800"}],"c":"\u0000"})", "c", false, std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    // 128 is the deepest nesting allowed.
    auto v = read_script_json(c.text, 128);
    ASSERT_TRUE(v) << c.text;
    const Json& found = v->at(c.key);
    EXPECT_EQ(is_lone_surrogate_text(found), c.lone) << c.text;
    EXPECT_EQ(c.lone ? lone_bytes(found) : found.get<std::string>(), c.value) << c.text;
  }
  auto nested = read_script_json(R"({"a":["x",{"b":"\ud800"}]})", 128);
  ASSERT_TRUE(nested);
  EXPECT_TRUE(is_lone_surrogate_text(nested->at("a").at(1).at("b")));
}

TEST(ScriptJson, MalformedTextAndDeepNestingAreRefused) {
  const auto nest = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // 128 levels parse and 129 do not, so the limit counts levels inclusively.
  EXPECT_TRUE(read_script_json(nest(128), 128));
  EXPECT_FALSE(read_script_json(nest(129), 128));
  // A million unclosed brackets are refused as well rather than parsed to the end.
  EXPECT_FALSE(read_script_json(std::string(1'000'000, '['), 128));
  for (const char* bad : {"", "{", "{\"a\":1} 2", "{\"a\":\"\\ud800", "{\"a\":\"\\uZZZZ\"}", "{\"a\":\"\x01\"}",
                          "[\"\\ud800\" 1]", "{\"a\":\"\xff\"}"})
    EXPECT_FALSE(read_script_json(bad, 128)) << bad;
  // 18446744073709551615 is the largest 64-bit unsigned value and must stay an unsigned integer
  // rather than becoming a float.
  auto numbers = read_script_json(R"({"i":-5,"u":18446744073709551615,"f":1.0,"big":9223372036854775808})", 128);
  ASSERT_TRUE(numbers);
  EXPECT_TRUE(numbers->at("i").is_number_integer());
  EXPECT_TRUE(numbers->at("u").is_number_unsigned());
  EXPECT_TRUE(numbers->at("f").is_number_float());
}

TEST(ClippedText, LongTextsKeepTheirStartAndSayTheirLength) {
  EXPECT_EQ(clipped(std::string(256, 'a')), std::string(256, 'a'));
  // Texts up to 256 bytes pass unchanged; longer ones keep 64 bytes, then an ellipsis and the full
  // length in bytes.
  EXPECT_EQ(clipped(std::string(257, 'a')), std::string(64, 'a') + "\u2026 (257 bytes)");
  // Cut at a character boundary: 'x' and 31 two-byte characters, 63 bytes.
  std::string accented = "x";
  for (int i = 0; i < 200; ++i) accented += "\u00e9";
  EXPECT_EQ(clip_start(accented), "x" + accented.substr(1, 62));
  // The length counts bytes, not characters: 1 + 200 × 2 = 401.
  EXPECT_EQ(clip_length(accented), " (401 bytes)");
  // 10 << 20 = 10485760; NUL bytes are kept and counted like any other byte.
  EXPECT_EQ(clipped(std::string(10 << 20, '\0')), std::string(64, '\0') + "\u2026 (10485760 bytes)");
}

}  // namespace
}  // namespace vn::base
