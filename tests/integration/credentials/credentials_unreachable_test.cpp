// The account record when the secret store cannot be used: run under with_keyring.sh with
// "none" (no secret service on the bus) or "locked" (the keyring is locked and nothing may
// prompt). Saving rejects with the system's text at once; loading and clearing give null.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "keyring_env.hpp"
#include "provision/credential_commands.hpp"

namespace vn::provision {
namespace {

using test::run;

void expect_unusable_store(const std::string& save_error) {
  const auto saved = run(cmd_save_credentials("sip.example", "201", "secret"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), save_error);
  EXPECT_EQ(saved.error().find("secret"), std::string::npos);

  const auto loaded = run(cmd_load_saved_credentials());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->is_null());
  const auto cleared = run(cmd_clear_credentials());
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());
}

TEST(CredentialsUnreachable, StoreAnswersAtOnce) {
  const std::string expected = VN_KEYRING_STATE == std::string("locked")
                                   ? "Access is denied. (0x80070005)"
                                   : "A specified logon session does not exist. It may already have been "
                                     "terminated. (0x80070520)";
  expect_unusable_store(expected);
}

TEST(CredentialsUnreachable, NoSessionBus) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  expect_unusable_store(
      "A specified logon session does not exist. It may already have been terminated. (0x80070520)");
}

}  // namespace
}  // namespace vn::provision
