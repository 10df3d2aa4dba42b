#include <gtest/gtest.h>

#include <thread>

#include "engine/commands.hpp"
#include "engine/registration_upkeep.hpp"
#include "engine_harness.hpp"
#include "peers.hpp"

namespace vn::engine::testing {
namespace {

// The first registration outcome, "ok" or "failed".
std::optional<base::Json> next_outcome_within(std::chrono::milliseconds timeout) {
  return app().next([](const base::Json& e) {
    return e["type"] == "RegistrationState" && (e["state"] == "ok" || e["state"] == "failed");
  }, timeout);
}

std::optional<base::Json> next_outcome() { return next_outcome_within(kEventTimeout); }

TEST(Registration, OverTlsReportsProgressThenOk) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "secret1001").ok());
  auto progress = app().next_registration("progress");
  ASSERT_TRUE(progress) << app().history();
  auto ok = app().next_registration("ok");
  ASSERT_TRUE(ok) << app().history();
  EXPECT_EQ(progress->dump(),
            R"({"type":"RegistrationState","state":"progress","message":"Registration in progress","cause":""})");
  EXPECT_EQ(ok->dump(), R"({"type":"RegistrationState","state":"ok","message":"Registration successful","cause":""})");
}

// A refusal of the credentials is final: reported once as "refused", and never tried again (the
// engine's own retry came 5 s later, the back-off's after 5, 10, 20 s ...), not even when the
// network goes and comes back (the engine refreshed every registration that was on, and the lack
// of network was reported over the refusal). No state of the account reaches the page after.
TEST(Registration, ARefusedPasswordIsReportedOnceAndNotTriedAgain) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "not-the-password").ok());
  auto outcome = next_outcome();
  ASSERT_TRUE(outcome) << app().history();
  EXPECT_EQ((*outcome)["state"], "failed") << app().history();
  EXPECT_EQ((*outcome)["cause"], "refused") << app().history();
  const int registers = Registrar::phone_registers();
  const auto any_registration = [](const base::Json& e) { return e["type"] == "RegistrationState"; };
  EXPECT_FALSE(app().next(any_registration, std::chrono::seconds(12))) << app().history();
  // The network goes and comes back as the monitor tells it.
  with_core([](LinphoneCore* core) { linphone_core_set_network_reachable(core, 0); });
  EXPECT_FALSE(app().next(any_registration, std::chrono::seconds(1))) << app().history();
  with_core([](LinphoneCore* core) { linphone_core_set_network_reachable(core, 1); });
  EXPECT_FALSE(app().next(any_registration, std::chrono::seconds(12))) << app().history();
  EXPECT_EQ(Registrar::phone_registers(), registers);
}

TEST(Registration, UnregisterClearsTheAccount) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(cmd_unregister().ok());
  EXPECT_TRUE(app().next_registration("cleared")) << app().history();
  EXPECT_TRUE(signed_out());
}

// A call that comes while the sign-out's un-REGISTER is on its way reaches the phone through the
// binding the registrar still holds: it is answered unavailable by the phone (480, where the
// registrar itself would answer 404 for a user it no longer knows), and nothing of it reaches the
// page. The engine is held under its lock until the registrar has found the phone's binding and
// forwarded the call to it, so that the un-REGISTER's challenge cannot be answered before.
TEST(Registration, ACallDuringTheSignOutIsRefusedAndNeverReported) {
  ASSERT_TRUE(register_1001()) << app().history();
  app().skip_all();
  const std::size_t seen = app().all().size();
  const std::string registrar_log = run_dir() + "/logs/kamailio.log";
  const auto forwarded = [&] {
    const std::string text = read_file(registrar_log);
    int n = 0;
    for (std::size_t at = text.find("FWD INVITE to 1001 "); at != std::string::npos;
         at = text.find("FWD INVITE to 1001 ", at + 1)) {
      ++n;
    }
    return n;
  };
  const int forwarded_before = forwarded();
  ASSERT_TRUE(cmd_unregister().ok());
  std::optional<SippCaller> caller;
  with_core([&](LinphoneCore*) {
    caller.emplace("uac_expect_reject", 5141);
    const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
    while (forwarded() == forwarded_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_TRUE(caller->passed()) << caller->log();
  EXPECT_NE(caller->log().find("final 480"), std::string::npos) << caller->log();
  EXPECT_TRUE(app().next_registration("cleared")) << app().history();
  EXPECT_TRUE(signed_out());
  const std::vector<base::Json> all = app().all();
  for (std::size_t i = seen; i < all.size(); ++i) EXPECT_NE(all[i]["type"], "CallState") << app().history();
  bool no_current_call = false;
  with_core([&](LinphoneCore* core) { no_current_call = linphone_core_get_calls_nb(core) == 0; });
  EXPECT_TRUE(no_current_call);
  EXPECT_FALSE(cmd_accept().ok()) << "the refused call is not the current one";
}

// The events recorded after the first `count`.
std::vector<base::Json> events_since(std::size_t count) {
  std::vector<base::Json> all = app().all();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
}

// The names of the core's accounts, for failure messages.
std::string account_names() {
  std::string names;
  with_core([&](LinphoneCore* core) {
    each_account(core, [&](LinphoneProxyConfig* account) {
      names += std::string(linphone_address_get_username(linphone_proxy_config_get_identity_address(account))) + " ";
    });
  });
  return names;
}

// A mistyped extension, then the right account: the earlier one is gone with its credentials, is
// not tried again, and none of its states reaches the page after the right one's "ok".
TEST(Registration, AMistypedExtensionThenTheRightOneLeavesOnlyTheRightAccount) {
  ASSERT_TRUE(cmd_register("localhost", "1099", "secret1099").ok());
  auto refused = next_outcome();
  ASSERT_TRUE(refused) << app().history();
  EXPECT_EQ((*refused)["cause"], "refused") << app().history();
  ASSERT_TRUE(register_1001()) << app().history();
  EXPECT_EQ(accounts(), 1) << account_names();
  EXPECT_EQ(auth_infos(), 1);
  const int registers = Registrar::phone_registers();
  EXPECT_FALSE(next_outcome_within(std::chrono::seconds(12))) << app().history();
  EXPECT_EQ(Registrar::phone_registers(), registers);
}

// A mistyped password, then the right one: one account of that identity, so one "progress" and
// one "ok".
TEST(Registration, AMistypedPasswordThenTheRightOneRegistersOnce) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "not-the-password").ok());
  ASSERT_TRUE(next_outcome()) << app().history();
  const std::size_t before = app().all().size();
  ASSERT_TRUE(register_1001()) << app().history();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // time for a second pair to come; none may
  int progress = 0;
  int ok = 0;
  for (const auto& e : events_since(before)) {
    if (e["type"] != "RegistrationState") continue;
    progress += e["state"] == "progress";
    ok += e["state"] == "ok";
  }
  EXPECT_EQ(progress, 1) << app().history();
  EXPECT_EQ(ok, 1) << app().history();
  EXPECT_EQ(accounts(), 1) << account_names();
}

// A registered account, then another: the earlier one un-REGISTERs and goes with its credentials,
// and its "cleared" does not reach the page, which now shows the new one.
TEST(Registration, ANewAccountEndsTheRegisteredOne) {
  ASSERT_TRUE(register_1001()) << app().history();
  const std::size_t before = app().all().size();
  ASSERT_TRUE(cmd_register("localhost", "1002", "secret1002").ok());
  ASSERT_TRUE(app().next_registration("ok")) << app().history();
  EXPECT_EQ(Registrar::contacts("1001"), 0);
  EXPECT_EQ(accounts(), 1) << account_names();
  EXPECT_EQ(auth_infos(), 1);
  with_core([](LinphoneCore* core) {
    LinphoneProxyConfig* current = linphone_core_get_default_proxy_config(core);
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(linphone_address_get_username(linphone_proxy_config_get_identity_address(current)), "1002");
  });
  for (const auto& e : events_since(before)) EXPECT_NE(e["state"], "cleared") << app().history();
  ASSERT_TRUE(cmd_unregister().ok());
  EXPECT_TRUE(signed_out());
}

// Run with the built-in trust anchor (a ctest entry of its own): the loopback server's certificate
// comes from the test CA, so the engine must refuse it; the failure says so, and is retried (a
// captive portal in front of the network ends by itself), on the back-off: the next after 5 s.
TEST(UntrustedServer, RegistrationFailsAsUntrustedAndIsRetried) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "secret1001").ok());
  auto outcome = next_outcome();
  ASSERT_TRUE(outcome) << app().history();
  EXPECT_EQ((*outcome)["state"], "failed") << app().history();
  EXPECT_EQ((*outcome)["cause"], "untrusted") << app().history();
  auto again = app().next_registration("failed", FIRST_RETRY + kEventTimeout);
  ASSERT_TRUE(again) << app().history();
  EXPECT_EQ((*again)["cause"], "untrusted") << app().history();
}

}  // namespace
}  // namespace vn::engine::testing
