// The contacts scan's built-in script, its encoding for -EncodedCommand, and the rules by which
// output lines become contacts.

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/contacts_scan.hpp"
#include "app/contacts_scan_lines.hpp"

namespace vn::app {
namespace {

// Sizes the buffer at 3 bytes per 4 characters: "QQA=" gets 3 bytes, EVP_DecodeBlock reports 3,
// and the single '=' trims this to 2. Counting '=' anywhere works because base64 uses it only as
// padding.
std::string base64_decode(const std::string& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  EXPECT_GE(n, 0);
  // EVP_DecodeBlock keeps the zero bytes that stand for padding; drop one per "=".
  const auto padding = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

// The script is plain ASCII with no CR, so each character becomes exactly one UTF-16 unit when
// encoded.
TEST(ContactsScript, IsTheBuiltInTextOfTwentyNineAsciiLines) {
  EXPECT_EQ(CONTACTS_SCRIPT.size(), 1078u);
  EXPECT_EQ(std::count(CONTACTS_SCRIPT.begin(), CONTACTS_SCRIPT.end(), '\n'), 29);
  EXPECT_TRUE(CONTACTS_SCRIPT.starts_with('\n'));
  EXPECT_TRUE(CONTACTS_SCRIPT.ends_with("} catch {}\n"));
  EXPECT_EQ(CONTACTS_SCRIPT.find('\r'), std::string_view::npos);
  EXPECT_TRUE(std::all_of(CONTACTS_SCRIPT.begin(), CONTACTS_SCRIPT.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

TEST(ContactsScript, EncodesAsBase64OfItsUtf16LittleEndianUnits) {
  const std::string encoded = encode_powershell_command(CONTACTS_SCRIPT);
  // 1078 characters make 2156 UTF-16 bytes; 718 full groups of 3 leave 2 bytes, so the text is 719
  // * 4 = 2876 characters ending in one '='. The final line feed's zero high byte gives the 'A'
  // before it.
  EXPECT_EQ(encoded.size(), 2876u);
  EXPECT_TRUE(encoded.ends_with("A=") && !encoded.ends_with("=="));
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);

  const std::string bytes = base64_decode(encoded);
  ASSERT_EQ(bytes.size(), 2156u);
  std::string script;
  // Takes the low byte of each little-endian unit; the high byte must be zero because every
  // character is ASCII.
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    EXPECT_EQ(bytes[i + 1], '\0') << "unit " << i / 2;
    script += bytes[i];
  }
  EXPECT_EQ(script, CONTACTS_SCRIPT);
}

// One character is two bytes and ends in one '=', two characters are four bytes and end in "==",
// three are six bytes with no padding; a character outside the basic plane is written as its
// surrogate pair, each unit low byte first.
TEST(ContactsScript, EncodingPadsAndWritesSurrogatePairs) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"A", "QQA="},
      {"AB", "QQBCAA=="},
      {"ABC", "QQBCAEMA"},
      {"\xE2\x82\xAC", "rCA="},          // U+20AC: one unit, 0x20AC
      {"\xF0\x9F\x98\x80", "PdgA3g=="},  // U+1F600: the pair D83D DE00
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(encode_powershell_command(text), expected) << text;
  }
}

// what labels a case in failure messages; expected lists the contacts in the order they must come
// out.
struct LineCase {
  const char* what;
  std::string output;
  std::vector<WinContact> expected;
};

// By these cases, output splits only at line feeds, each line is trimmed of blanks (a trailing CR
// included) and must hold exactly one JSON object with string name and number. Extra keys are
// dropped, but a repeated key, a null or non-string value, a lone surrogate or text around the
// object drops the line. The number is checked after trimming, including Unicode blanks, but kept
// untrimmed, and the first line of a given trimmed number wins.
TEST(ContactLines, FollowTheLineRules) {
  const std::string ok = R"({"name":"Ok","number":"1"})";
  const WinContact ok_contact{"Ok", "1"};
  const std::vector<LineCase> cases{
      {"first of a trimmed number wins, both keep their blanks",
       "{\"name\":\"A\",\"number\":\" 555 \"}\n{\"name\":\"B\",\"number\":\"555\"}\n",
       {{"A", " 555 "}}},
      {"number key only", R"({"number":"555"})" "\n" + ok, {ok_contact}},
      {"name key only", R"({"name":"A"})" "\n" + ok, {ok_contact}},
      {"array of two texts", R"(["A","555"])" "\n" + ok, {ok_contact}},
      {"text after the closing brace", R"({"name":"A","number":"555"} x)" "\n" + ok,
       {ok_contact}},
      {"a second object on the line", R"({"name":"A","number":"5"}{"name":"B","number":"6"})",
       {}},
      {"empty and blank lines", "\n   \n\t\n" + ok + "\n\n", {ok_contact}},
      {"blank-only number", R"({"name":"A","number":"   "})" "\n" + ok, {ok_contact}},
      {"empty name is kept", R"({"name":"","number":"7"})", {{"", "7"}}},
      {"extra key dropped", R"({"name":"A","email":"a@example.com","number":"5"})",
       {{"A", "5"}}},
      {"extra nested values", R"({"x":{"name":1,"y":[1,{"z":null}]},"name":"A","number":"5"})",
       {{"A", "5"}}},
      {"repeated key", R"({"name":"A","number":"5","name":"B"})" "\n" + ok, {ok_contact}},
      {"repeated extra key", R"({"name":"A","number":"5","x":1,"x":2})", {}},
      {"number not a string", R"({"name":"A","number":555})" "\n" + ok, {ok_contact}},
      {"name null", R"({"name":null,"number":"5"})", {}},
      {"not JSON", "{name: A, number: 5}\nWARNING: Outlook not found\n" + ok, {ok_contact}},
      {"line not starting with a brace", R"(x {"name":"A","number":"5"})", {}},
      {"blanks around the line and CRLF",
       "  {\"name\":\"A\",\"number\":\"5\"}  \r\n\t{\"name\":\"B\",\"number\":\"6\"}\r\n",
       {{"A", "5"}, {"B", "6"}}},
      {"last line without a line feed", ok + "\n" + R"({"name":"B","number":"2"})",
       {ok_contact, {"B", "2"}}},
      {"CR alone does not split",
       "{\"name\":\"A\",\"number\":\"5\"}\r{\"name\":\"B\",\"number\":\"6\"}", {}},
      {"invalid UTF-8 becomes U+FFFD", "{\"name\":\"B\xFF\xFEob\",\"number\":\"5\xC3\"}",
       {{"B\xEF\xBF\xBD\xEF\xBF\xBDob", "5\xEF\xBF\xBD"}}},
      {"escapes decoded", R"({"name":"\u00c5sa \"Q\"","number":"\u0035"})",
       {{"\xC3\x85sa \"Q\"", "5"}}},
      {"lone surrogate escape", R"({"name":"\ud800","number":"5"})", {}},
      {"Unicode blanks trimmed from the number",
       "{\"name\":\"A\",\"number\":\"\xE3\x80\x80\"}\n"
       "{\"name\":\"B\",\"number\":\"\xC2\xA0" "9\"}\n{\"name\":\"C\",\"number\":\"9\"}",
       {{"B", "\xC2\xA0" "9"}}},
      {"order kept across many", ok + "\n" + R"({"name":"B","number":"2"})" "\n" + ok,
       {ok_contact, {"B", "2"}}},
  };
  for (const auto& c : cases) {
    const auto got = read_contact_lines(c.output);
    // Sizes must match before the element loop, which would otherwise index past the end of
    // expected.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expected[i].name) << c.what;
      EXPECT_EQ(got[i].number, c.expected[i].number) << c.what;
    }
  }
}

TEST(ContactLines, SerialiseWithNameThenNumber) {
  // Serialising keeps name before number and the number's blanks as read.
  EXPECT_EQ(to_json(WinContact{"A", " 5 "}).dump(), R"({"name":"A","number":" 5 "})");
}

}  // namespace
}  // namespace vn::app
