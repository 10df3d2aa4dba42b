// The update check's pure parts: version comparison, reading the manifest, and the PowerShell
// command text that starts the installer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "update/installer.hpp"
#include "update/update_commands.hpp"
#include "update/version.hpp"

namespace vn::update {
namespace {

// Every case is compared with running version 1.2.6. Parts compare as numbers, so 1.10.0 beats
// 1.2.6 and leading zeros are ignored; with equal leading parts the longer list is newer, even
// when its extra part is 0. Text that does not parse, such as "1.2.6-beta", "abc", "" or a part
// above 4294967295, is never newer.
TEST(IsNewerVersion, AgainstTheRunningVersion) {
  struct Case {
    std::string latest;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"1.2.7", true},       {"1.2.6", false},          {"1.10.0", true},   {"1.2", false},
      {"1.2.6.1", true},     {"2", true},               {"1.2.06", false},  {" 1 . 3 ", true},
      {"+1.3", true},        {"1..3", true},            {"1.2.6-beta", false}, {"v1.3.0", true},
      {"v2.0", false},       {"-1.3", true},            {"1.2.4294967296", false}, {"abc", false},
      {"", false},           {"1.2.4294967295", true},  {"1.2.+7", true},   {"1.2.+", false},
      {"1.2.++7", false},    {"1.2.6.0", true},         {"1.2.5.9", false}, {"0001.0002.0007", true},
      // Unicode white space is trimmed (tab, no-break space, ideographic space); other
      // characters around the digits are not.
      {"1.2.\t7\n", true},   {"1.\u00A03\u3000", true}, {"1.2.\u200B7", false}, {"1.2.７", false},
      {"1.2.99999999999999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.latest, "1.2.6"), c.newer) << "latest \"" << c.latest << '"';
}

// The running version goes through the same parsing: an unparsable current loses to any valid
// latest, two unparsable sides give false, and " 1 .2.+6" reads as 1.2.6, equal to the latest.
TEST(IsNewerVersion, ComparesBothSidesByTheSameRules) {
  EXPECT_TRUE(is_newer_version("1.2.6", "1.2"));
  EXPECT_FALSE(is_newer_version("1.2", "1.2.6"));
  EXPECT_TRUE(is_newer_version("1", "abc"));
  EXPECT_FALSE(is_newer_version("abc", "abc"));
  EXPECT_FALSE(is_newer_version("1.2.6", " 1 .2.+6"));
}

// want lists UpdateInfo's fields in order: available, current, latest, url, notes.
struct ManifestCase {
  std::string what;
  std::string manifest;
  UpdateInfo want;
};

// Missing keys and values of the wrong type leave their field empty instead of failing; the URL is
// read only as a string at platforms.windows-i686.url. available is true only when latest parses
// as newer, so "v2.0" is kept as latest yet not offered, and with a repeated key the later value
// is used.
TEST(UpdateInfo, ReadsTheManifestLeniently) {
  const std::string url = R"({"windows-i686":{"url":"https://h/x.exe"}})";
  const std::vector<ManifestCase> cases = {
      {"full", R"({"version":"1.3.0","notes":"n","platforms":)" + url + "}",
       {true, "1.2.6", "1.3.0", "https://h/x.exe", "n"}},
      {"same version", R"({"version":"1.2.6"})", {false, "1.2.6", "1.2.6", "", ""}},
      {"no version", R"({"notes":"n","platforms":)" + url + "}", {false, "1.2.6", "", "https://h/x.exe", "n"}},
      {"no platforms", R"({"version":"1.3.0"})", {true, "1.2.6", "1.3.0", "", ""}},
      {"an array", R"([{"version":"9"}])", {false, "1.2.6", "", "", ""}},
      {"a string", R"("1.3.0")", {false, "1.2.6", "", "", ""}},
      {"null", "null", {false, "1.2.6", "", "", ""}},
      {"non-strings", R"({"version":1.3,"notes":["n"],"platforms":{"windows-i686":{"url":null}}})",
       {false, "1.2.6", "", "", ""}},
      {"platforms an array", R"({"version":"2","platforms":[{"windows-i686":{"url":"u"}}]})",
       {true, "1.2.6", "2", "", ""}},
      {"platform a string", R"({"platforms":{"windows-i686":"https://h/x.exe"}})", {false, "1.2.6", "", "", ""}},
      {"other platform only", R"({"platforms":{"windows-x86_64":{"url":"u"}}})", {false, "1.2.6", "", "", ""}},
      {"unnewer text", R"({"version":"v2.0"})", {false, "1.2.6", "v2.0", "", ""}},
      {"later key wins", R"({"version":"1.0","version":"1.4"})", {true, "1.2.6", "1.4", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateInfo got = update_info_from(base::Json::parse(c.manifest));
    EXPECT_EQ(got.available, c.want.available);
    EXPECT_EQ(got.current, c.want.current);
    EXPECT_EQ(got.latest, c.want.latest);
    EXPECT_EQ(got.url, c.want.url);
    EXPECT_EQ(got.notes, c.want.notes);
  }
}

// The keys are dumped in field order, not alphabetically, so "url" comes before "notes".
TEST(UpdateInfo, SerialisesItsKeysInOrder) {
  EXPECT_EQ(to_json(UpdateInfo{true, "1.2.6", "1.3.0", "u", "n"}).dump(),
            R"({"available":true,"current":"1.2.6","latest":"1.3.0","url":"u","notes":"n"})");
}

// The path is wrapped in single quotes, with every single-quote character inside doubled, so "$",
// backticks and "$(...)" stay literal. The typographic single quotes U+2018 to U+201B are doubled
// the same way. An empty path becomes a pair of quotes.
TEST(ElevatedStart, QuotesThePathSoPowerShellInterpretsNothing) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\ann\\AppData\\Local\\Temp\\x.exe", "'C:\\Users\\ann\\AppData\\Local\\Temp\\x.exe'"},
      {"C:\\Users\\o'brien\\x.exe", "'C:\\Users\\o''brien\\x.exe'"},
      {"$env:TEMP`n$(calc)", "'$env:TEMP`n$(calc)'"},
      {"\u2018a\u2019b\u201Ac\u201Bd", "'\u2018\u2018a\u2019\u2019b\u201A\u201Ac\u201B\u201Bd'"},
      // U+201C (a double quote) and U+2017 are no single quotes.
      {"\u201C\u2017\"", "'\u201C\u2017\"'"},
      {"''", "''''''"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_quoted(c.path), c.quoted) << c.path;
}

TEST(ElevatedStart, HasTheFiveArguments) {
  // The quoted path is embedded in the -Command text; -Verb RunAs makes Start-Process ask for
  // elevation.
  EXPECT_EQ(elevated_start_arguments("C:\\T\\it's.exe"),
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                      "Start-Process -FilePath 'C:\\T\\it''s.exe' -Verb RunAs"}));
}

}  // namespace
}  // namespace vn::update
