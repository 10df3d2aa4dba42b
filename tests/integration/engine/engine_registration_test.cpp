#include <gtest/gtest.h>

#include "engine/commands.hpp"
#include "engine_harness.hpp"

namespace vn::engine::testing {
namespace {

// The first registration outcome, "ok" or "failed".
std::optional<base::Json> next_outcome() {
  return app().next([](const base::Json& e) {
    return e["type"] == "RegistrationState" && (e["state"] == "ok" || e["state"] == "failed");
  });
}

TEST(Registration, OverTlsReportsProgressThenOk) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "secret1001").ok());
  auto progress = app().next_registration("progress");
  ASSERT_TRUE(progress) << app().history();
  auto ok = app().next_registration("ok");
  ASSERT_TRUE(ok) << app().history();
  EXPECT_EQ(progress->dump(), R"({"type":"RegistrationState","state":"progress","message":"Registration in progress"})");
  EXPECT_EQ(ok->dump(), R"({"type":"RegistrationState","state":"ok","message":"Registration successful"})");
}

TEST(Registration, WrongPasswordFails) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "not-the-password").ok());
  auto outcome = next_outcome();
  ASSERT_TRUE(outcome) << app().history();
  EXPECT_EQ((*outcome)["state"], "failed") << app().history();
}

TEST(Registration, UnregisterClearsTheAccount) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(cmd_unregister().ok());
  EXPECT_TRUE(app().next_registration("cleared")) << app().history();
  EXPECT_TRUE(signed_out());
}

TEST(Registration, EachRegisterAddsAnAccountTheNewestDefaultAndUnregisterRemovesAll) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(cmd_register("localhost", "1002", "secret1002").ok());
  ASSERT_TRUE(app().next_registration("ok")) << app().history();
  with_core([](LinphoneCore* core) {
    const bctbx_list_t* list = linphone_core_get_proxy_config_list(core);
    ASSERT_EQ(bctbx_list_size(list), 2u);
    LinphoneProxyConfig* newest = static_cast<LinphoneProxyConfig*>(bctbx_list_get_data(bctbx_list_last_elem(list)));
    EXPECT_EQ(linphone_core_get_default_proxy_config(core), newest);
    EXPECT_STREQ(linphone_address_get_username(linphone_proxy_config_get_identity_address(newest)), "1002");
  });
  ASSERT_TRUE(cmd_unregister().ok());
  EXPECT_TRUE(signed_out());
}

// Run with the built-in trust anchor (a ctest entry of its own): the loopback server's certificate
// comes from the test CA, so the engine must refuse it.
TEST(UntrustedServer, RegistrationFails) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "secret1001").ok());
  auto outcome = next_outcome();
  ASSERT_TRUE(outcome) << app().history();
  EXPECT_EQ((*outcome)["state"], "failed") << app().history();
}

}  // namespace
}  // namespace vn::engine::testing
