// The account record against a real gnome-keyring, unlocked (run under with_keyring.sh unlocked).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "keyring_env.hpp"
#include "provision/credential_commands.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {
namespace {

namespace fs = std::filesystem;
using test::run;
using test::shell_output;

// The items under the account's target, as another client of the store lists them.
std::string items_under_target() {
  // stderr is merged in, so secret-tool's own messages also appear in the listing.
  return shell_output("secret-tool search --all target VarnokPhone 2>&1");
}

// Counts "label = " only where it starts a line after a newline. The ++ step moves past each
// match. For example, "[/1]\nlabel = A\n[/2]\nlabel = B" counts 2, and an empty listing counts 0.
int count_items(const std::string& listing) {
  int n = 0;
  for (std::size_t at = 0; (at = listing.find("\nlabel = ", at)) != std::string::npos; ++at) ++n;
  return n;
}

// Expected values go through to_json, so comparisons follow the same JSON shape the load command
// returns.
base::Json account(const std::string& domain, const std::string& extension, const std::string& password) {
  return to_json(Credentials{domain, extension, password});
}

TEST(CredentialsKeyring, SaveLoadReplaceClear) {
  auto loaded = run(cmd_load_saved_credentials());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // With no record, loading resolves to null, not to an error.
  EXPECT_TRUE(loaded->is_null());

  auto saved = run(cmd_save_credentials("sip.example", "201", "first-secret"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved->is_null());
  loaded = run(cmd_load_saved_credentials());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, account("sip.example", "201", "first-secret"));

  saved = run(cmd_save_credentials("other.example", "305", "second-secret"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  loaded = run(cmd_load_saved_credentials());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, account("other.example", "305", "second-secret"));
  // The second save replaces the first instead of adding to it. One item stays under the target,
  // and its user_name attribute is extension@domain.
  const std::string listing = items_under_target();
  EXPECT_EQ(count_items(listing), 1) << listing;
  EXPECT_NE(listing.find("attribute.user_name = 305@other.example"), std::string::npos) << listing;

  const auto cleared = run(cmd_clear_credentials());
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());
  loaded = run(cmd_load_saved_credentials());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->is_null());
  EXPECT_EQ(count_items(items_under_target()), 0);

  // Clearing when nothing is stored still resolves to null.
  EXPECT_TRUE(run(cmd_clear_credentials())->is_null()) << "clearing with no record";
}

TEST(CredentialsKeyring, ValuesRoundTripUnchanged) {
  struct Case {
    Credentials saved;
    Credentials loaded;
  };
  const Case cases[] = {
      {{"", "", ""}, {"", "", ""}},
      {{"a@b.example", "201", "p"}, {"a@b.example", "201", "p"}},
      {{"d.example", "20@1", "p"}, {"1@d.example", "20", "p"}},
      {{"d\xC3\xA9.example", "\xF0\x9F\x93\x9E", "p\xC3\xA4ss \xE2\x82\xAC\"\\"}, {"d\xC3\xA9.example", "\xF0\x9F\x93\x9E", "p\xC3\xA4ss \xE2\x82\xAC\"\\"}},
  };
  for (const auto& c : cases) {
    const auto saved = run(cmd_save_credentials(c.saved.domain, c.saved.extension, c.saved.password));
    ASSERT_TRUE(saved.ok()) << saved.error();
    const auto loaded = run(cmd_load_saved_credentials());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, to_json(c.loaded)) << to_json(c.saved).dump();
  }
}

// The password is unusual, so finding it in the file bytes could only come from this save.
TEST(CredentialsKeyring, KeyringFileDoesNotHoldThePasswordInClear) {
  const std::string password = "Zq7-kept-out-of-files-93";
  const fs::path keyrings = fs::path(std::getenv("XDG_DATA_HOME")) / "keyrings";
  // The daemon writes a keyring through a temporary file that it renames: a file that is gone by
  // the time it is measured counts for nothing.
  const auto size_of_keyrings = [&] {
    std::uintmax_t total = 0;
    for (const auto& f : fs::directory_iterator(keyrings)) {
      std::error_code gone;
      const std::uintmax_t size = fs::file_size(f.path(), gone);
      if (!gone) total += size;
    }
    return total;
  };
  // Checking that the keyring files grew shows the save reached the disk, so the absence checks
  // below are not passing on an untouched file.
  const std::uintmax_t before = size_of_keyrings();
  ASSERT_TRUE(run(cmd_save_credentials("sip.example", "201", password)).ok());
  ASSERT_GT(size_of_keyrings(), before) << "the record is written to the keyring file";

  for (const auto& f : fs::directory_iterator(keyrings)) {
    std::ifstream in(f.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find(password), std::string::npos) << f.path();
    EXPECT_EQ(bytes.find("201@sip.example"), std::string::npos) << f.path();
  }
}

// Saves running at the same time (the sign-in form and a token hand-off) leave an account, and
// the next save leaves exactly one record.
TEST(CredentialsKeyring, OverlappingSavesLoseNothing) {
  // Each save uses its own index in all three fields, so the loaded record shows which save won.
  constexpr int kSaves = 6;
  std::vector<std::future<base::Result<base::Json>>> saves;
  for (int i = 0; i < kSaves; ++i) {
    saves.push_back(std::async(std::launch::async, [i] {
      return run(cmd_save_credentials("d" + std::to_string(i), "20" + std::to_string(i), "p" + std::to_string(i)));
    }));
  }
  for (auto& save : saves) {
    const auto saved = save.get();
    ASSERT_TRUE(saved.ok()) << saved.error();
  }

  const auto loaded = run(cmd_load_saved_credentials());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->is_object()) << loaded->dump();
  // The number is read back from the domain: "d3" gives "3" and the expected ("d3", "203", "p3").
  // The match shows all fields came from the same save, with none mixed from another.
  const std::string domain = (*loaded)["domain"];
  const std::string n = domain.substr(1);
  EXPECT_EQ(*loaded, account("d" + n, "20" + n, "p" + n));

  ASSERT_TRUE(run(cmd_save_credentials("final.example", "999", "last")).ok());
  EXPECT_EQ(count_items(items_under_target()), 1);
  EXPECT_EQ(*run(cmd_load_saved_credentials()), account("final.example", "999", "last"));
}

// Records another program left under the same target.
TEST(CredentialsKeyring, ForeignRecordsWithoutAtAreRejected) {
  // printf pipes the secret to secret-tool on stdin. Adding " user_name 201" stores a name with no
  // '@'. The bare command stores no user_name attribute at all, which loads with an empty name.
  const std::string store =
      "printf secret | secret-tool store --label=VarnokPhone xdg:schema org.varnok.phone.GenericCredential "
      "target VarnokPhone";
  ASSERT_EQ(std::system((store + " user_name 201").c_str()), 0);
  auto loaded = run(cmd_load_saved_credentials());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Malformed stored credential username: 201");
  EXPECT_EQ(count_items(items_under_target()), 1) << "the record is left as it was";

  // The malformed record is cleared first, so the second foreign record is the only one under the
  // target.
  ASSERT_TRUE(run(cmd_clear_credentials()).ok());
  ASSERT_EQ(std::system(store.c_str()), 0);
  loaded = run(cmd_load_saved_credentials());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Malformed stored credential username: ");

  // The save still succeeds over a record that could not be loaded.
  ASSERT_TRUE(run(cmd_save_credentials("d", "e", "p")).ok());
  EXPECT_EQ(*run(cmd_load_saved_credentials()), account("d", "e", "p"));
  EXPECT_EQ(count_items(items_under_target()), 1) << "the save replaced the foreign record";
}

}  // namespace
}  // namespace vn::provision
