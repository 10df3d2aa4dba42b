#include <gtest/gtest.h>

#include <chrono>

#include "engine/commands.hpp"
#include "engine/setup.hpp"
#include "engine_harness.hpp"
#include "peers.hpp"

namespace vn::engine::testing {
namespace {

// Closing the application during a call: the call ends with a BYE and the registrar is left
// without the phone's contact, all confirmed by the engine before shut_down returns.
TEST(ShutDown, EndsTheCallAndUnregistersBeforeReturning) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
  ASSERT_TRUE(app().next_call_state("running")) << app().history();

  const auto started = std::chrono::steady_clock::now();
  shut_down(std::chrono::seconds(2));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  int calls = -1;
  LinphoneRegistrationState registration = LinphoneRegistrationOk;
  with_core([&](LinphoneCore* core) {
    calls = linphone_core_get_calls_nb(core);
    registration = linphone_proxy_config_get_state(linphone_core_get_default_proxy_config(core));
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(registration, LinphoneRegistrationCleared);
  // Both confirmations reach the application, in whichever order they came.
  bool released = false, cleared = false;
  app().next([&](const base::Json& e) {
    released = released || (e["type"] == "CallState" && e["state"] == "released");
    cleared = cleared || (e["type"] == "RegistrationState" && e["state"] == "cleared");
    return released && cleared;
  });
  EXPECT_TRUE(released) << app().history();
  EXPECT_TRUE(cleared) << app().history();

  // The registrar knows no contact of 1001 any more: a caller is told so at once.
  SippCaller caller("uac_expect_reject", 5131);
  EXPECT_TRUE(caller.passed()) << caller.log();
  EXPECT_NE(caller.log().find("final 404"), std::string::npos) << caller.log();
  ASSERT_TRUE(cmd_unregister().ok());
}

TEST(ShutDown, WithNothingToEndReturnsAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  shut_down(std::chrono::seconds(2));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace vn::engine::testing
