/*
 * Tests the engine's text helpers: copying a string for C use up to a NUL, encoding one code point
 * as UTF-8, placing the media plugin folder, and building server addresses and the engine data
 * folder from environment variables. The WithEnv fixture saves each variable before changing it
 * and restores all of them in TearDown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/commands.hpp"
#include "engine/setup.hpp"
#include "base/utf.hpp"

namespace vn::engine {
namespace {

using namespace std::string_literals;

TEST(CText, CopiesUpToTheFirstNulByteWhichIsReportedByPosition) {
  EXPECT_EQ(c_text("sip:2000@x").value(), "sip:2000@x");
  EXPECT_EQ(c_text("").value(), "");
  // The s suffix keeps the embedded NUL in the std::string; a plain literal would stop at the
  // first NUL.
  EXPECT_EQ(c_text("\0abc"s).error(), nul_byte_message(0));
  // Only the first NUL is reported, so "ab\0c\0" gives position 2.
  EXPECT_EQ(c_text("ab\0c\0"s).error(), nul_byte_message(2));
  EXPECT_NE(nul_byte_message(17).find("17"), std::string::npos);
  EXPECT_NE(nul_byte_message(17).find("NUL byte"), std::string::npos);
}

TEST(ToUtf8, EncodesOneCharacterAndReplacesNonCharacters) {
  EXPECT_EQ(base::char_to_utf8(U'a'), "a");
  EXPECT_EQ(base::char_to_utf8(U'\u00e9'), "\xC3\xA9");
  EXPECT_EQ(base::char_to_utf8(U'\u20ac'), "\xE2\x82\xAC");
  EXPECT_EQ(base::char_to_utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
  // A surrogate and a value past the last code point both become the three-byte replacement
  // character U+FFFD.
  EXPECT_EQ(base::char_to_utf8(char32_t{0xD800}), "\xEF\xBF\xBD");
  EXPECT_EQ(base::char_to_utf8(char32_t{0x110000}), "\xEF\xBF\xBD");
}

TEST(MediaPluginFolder, BesideTheExecutableOrNotAtAll) {
  EXPECT_EQ(media_plugin_folder(std::filesystem::path("/opt/varnok")), "/opt/varnok/mediastreamer/plugins");
  EXPECT_EQ(media_plugin_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(media_plugin_folder(std::filesystem::path("/opt/\xFF" "bad")), std::nullopt);
  EXPECT_EQ(media_plugin_folder(std::filesystem::path("/opt/a\0b"s)), std::nullopt);
}

class WithEnv : public ::testing::Test {
 protected:
  void set(const char* name, const char* value) {
    // When one name is set twice, TearDown walks the list backwards and applies the earliest saved
    // value last, so the variable ends with its value from before the test.
    if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
    else saved_.emplace_back(name, std::nullopt);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WithEnv, ServerAddressesComeFromTheHostSettings) {
  set("VARNOK_SIP_HOST", "sip.example.test");
  set("VARNOK_STUN_HOST", "stun.example.test");
  EXPECT_EQ(sip_server_addr(), "sip:sip.example.test:5061;transport=tls");
  EXPECT_EQ(sip_route(), "sip:sip.example.test:5061;transport=tls;lr");
  EXPECT_EQ(stun_server(), "stun:stun.example.test:19302");
}

TEST_F(WithEnv, EngineDataFolderFromTheSettingElseTheUsersDataFolder) {
  set("VARNOK_ENGINE_DATA_DIR", "/srv/engine");
  set("XDG_DATA_HOME", "/home/u/.data");
  set("HOME", "/home/u");
  EXPECT_EQ(engine_data_folder().value(), "/srv/engine");
  set("VARNOK_ENGINE_DATA_DIR", nullptr);
  EXPECT_EQ(engine_data_folder().value(), "/home/u/.data/varnok-phone/engine");
  set("XDG_DATA_HOME", "relative/is/ignored");
  // A relative XDG_DATA_HOME is ignored, so the folder falls back to HOME plus .local/share.
  EXPECT_EQ(engine_data_folder().value(), "/home/u/.local/share/varnok-phone/engine");
  set("XDG_DATA_HOME", nullptr);
  set("HOME", nullptr);
  // With the override, XDG_DATA_HOME and HOME all unset, the call gives an error.
  EXPECT_FALSE(engine_data_folder().ok());
}

TEST_F(WithEnv, PreparedDataFolderExistsAndEndsWithASeparator) {
  // The process id keeps the temporary root apart from those of other test processes running at
  // the same time.
  const auto root = std::filesystem::temp_directory_path() / ("vn-engine-data-" + std::to_string(getpid()));
  set("VARNOK_ENGINE_DATA_DIR", (root / "a" / "b").c_str());
  auto folder = prepare_engine_data_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  // The folders a and b did not exist before the call, which creates them and returns the path
  // with a trailing slash.
  EXPECT_EQ(*folder, (root / "a" / "b").string() + "/");
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
  std::filesystem::remove_all(root);

  set("VARNOK_ENGINE_DATA_DIR", "/proc/no-such-place/engine");
  auto refused = prepare_engine_data_folder();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("/proc/no-such-place/engine"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace vn::engine
