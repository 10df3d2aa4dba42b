// Faults made for real: each case runs with loopback SIP services of its own in a private network
// namespace (tests/fixtures/sip/own_network.sh, one ctest entry per case), so it may expire the
// registrar's challenges, restart it, drop its segments or take the route away.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "engine/commands.hpp"
#include "engine_harness.hpp"
#include "peers.hpp"

namespace vn::engine::testing {
namespace {

using base::Json;

// A call from 1002 (baresip) to the phone; true when it reached the phone as "incoming", which
// is then declined.
bool call_from_1002_arrives(std::chrono::seconds wait) {
  baresip_command("/dial sip:1001@127.0.0.1");
  const bool arrived = app().next_call_state("incoming", wait).has_value();
  (void)cmd_hangup();
  baresip_command("/hangup");
  EXPECT_TRUE(wait_no_calls());
  return arrived;
}

// The registrar's digest nonces last 3 s here (VN_SIP_NONCE_EXPIRE), so the un-REGISTER of a
// sign-out is challenged and must be answered with the credentials.
TEST(NetworkFault, SignOutAfterTheChallengeExpiredLeavesNoBinding) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_EQ(Registrar::contacts("1001"), 1);
  std::this_thread::sleep_for(std::chrono::seconds(4));  // the nonce's lifetime, nothing to await
  ASSERT_TRUE(cmd_unregister().ok());
  EXPECT_TRUE(app().next_registration("cleared")) << app().history();
  EXPECT_TRUE(signed_out());
  EXPECT_EQ(Registrar::contacts("1001"), 0);
  EXPECT_FALSE(call_from_1002_arrives(std::chrono::seconds(5))) << app().history();
}

// Without credentials the engine cannot answer the proxy's challenge of an INVITE and would never
// end the call: a call is refused before it starts, after a sign-out as with credentials gone.
TEST(NetworkFault, ACallWithoutCredentialsIsRefused) {
  ASSERT_TRUE(register_1001()) << app().history();
  with_core([](LinphoneCore* core) { linphone_core_clear_all_auth_info(core); });
  auto answer = cmd_call("sip:2000@localhost");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Could not initiate call");
  EXPECT_TRUE(wait_no_calls());
  EXPECT_FALSE(app().next_call_state("outgoing_init", std::chrono::seconds(1))) << app().history();
}

// The registrar goes away and comes back: the phone registers again within seconds (the engine's
// default retry comes a minute later), and calls reach it again.
TEST(NetworkFault, RegistrarRestartIsFollowedByANewRegistration) {
  ASSERT_TRUE(register_1001()) << app().history();
  Registrar::stop(SIGTERM);
  EXPECT_TRUE(app().next_registration("failed")) << app().history();
  ASSERT_TRUE(Registrar::start());
  EXPECT_TRUE(app().next_registration("ok", std::chrono::seconds(15))) << app().history();
  EXPECT_TRUE(call_from_1002_arrives(std::chrono::seconds(10))) << app().history();
}

// The registrar stays away over several retries, each further apart (its port refuses every
// attempt to connect, counted there): when it is back the phone registers again, and calls reach
// it.
TEST(NetworkFault, ARegistrarAwayForSeveralRetriesIsRegisteredWithAgain) {
  ASSERT_TRUE(register_1001()) << app().history();
  ConnectAttempts attempts;
  Registrar::stop(SIGTERM);
  auto failed = app().next_registration("failed");
  ASSERT_TRUE(failed) << app().history();
  EXPECT_EQ((*failed)["cause"], "network") << app().history();
  // The back-off's pauses after the first failures: 5, 5, then 10 s. An attempt follows the
  // previous one by at least the pause after its failure, and by the attempt's own time more (a
  // busy machine lengthens both), so each gap is bounded below by its pause alone; a back-off that
  // did not grow would leave the second gap near the first pause. A second of the sampling's own.
  const auto times = attempts.wait_for(3, std::chrono::seconds(60));
  ASSERT_EQ(times.size(), 3u) << app().history();
  EXPECT_GE(times[1] - times[0], std::chrono::seconds(4));
  EXPECT_GE(times[2] - times[1], std::chrono::seconds(9)) << "the gaps do not grow";
  ASSERT_TRUE(Registrar::start());
  // The next retry is due 20 s after the last failure; one after it would come 40 s later still.
  EXPECT_TRUE(app().next_registration("ok", std::chrono::seconds(45))) << app().history();
  EXPECT_TRUE(call_from_1002_arrives(std::chrono::seconds(10))) << app().history();
}

// The registrar restarts but its end of the connection is lost on the way (as behind a NAT, or
// across a suspend): its segments are dropped while it stops, and the connection it leaves behind
// is destroyed before they would pass again. The phone learns of it from its next probe.
TEST(NetworkFault, ASilentlyDeadConnectionIsNoticed) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(run("nft add table inet vn_fault && "
                  "nft add chain inet vn_fault out '{ type filter hook output priority 0; }' && "
                  "nft add rule inet vn_fault out tcp sport 5061 drop"));
  Registrar::stop(SIGTERM);
  const bool lost = run("ss -K -tn 'sport = :5061' >/dev/null");
  const bool started = Registrar::start();
  ASSERT_TRUE(run("nft delete table inet vn_fault"));
  ASSERT_TRUE(lost && started);
  EXPECT_TRUE(app().next_registration("ok", std::chrono::seconds(15))) << app().history();
  EXPECT_TRUE(call_from_1002_arrives(std::chrono::seconds(10))) << app().history();
}

std::optional<Json> next_no_registration(std::chrono::milliseconds timeout = kEventTimeout) {
  return app().next([](const Json& e) {
    return e["type"] == "RegistrationState" && (e["state"] == "failed" || e["state"] == "none");
  }, timeout);
}

// The registrar on loopback can be reached with no default route (an offline machine, a PBX on
// the LAN without a gateway): signing in works, and the registration stays.
TEST(NetworkFault, WithoutADefaultRouteARegistrarOnLoopbackIsSignedInWith) {
  ASSERT_TRUE(run("ip route del default"));
  ASSERT_TRUE(register_1001()) << app().history();
  EXPECT_FALSE(next_no_registration(std::chrono::seconds(3))) << app().history();
  EXPECT_TRUE(call_from_1002_arrives(std::chrono::seconds(10))) << app().history();
}

// The cases below run with the registrar at the namespace's routed address, not on loopback
// (tests/fixtures/sip/routed_server.sh): removing the address takes it out of reach.
const char* const kServerGone = "ip route del default && ip addr del 10.77.0.1/24 dev lo";
const char* const kServerBack = "ip addr add 10.77.0.1/24 dev lo && ip route add default via 10.77.0.1 dev lo";

// The server goes out of reach for a while and comes back: the page is told the registration is
// gone for the network, and the phone registers again once it is back (while the server is out of
// reach no retry waits: only the return brings the registration back), and stays registered.
TEST(NetworkFault, TheServerComingBackIsFollowedByANewRegistration) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(run(kServerGone));
  auto gone = app().next_registration("failed");
  ASSERT_TRUE(gone) << app().history();
  EXPECT_EQ((*gone)["cause"], "network") << app().history();
  std::this_thread::sleep_for(std::chrono::seconds(6));  // gone long enough for retries to back off
  ASSERT_TRUE(run(kServerBack));
  EXPECT_TRUE(app().next_registration("ok")) << app().history();
  EXPECT_FALSE(next_no_registration(std::chrono::seconds(8))) << app().history();
  EXPECT_TRUE(call_from_1002_arrives(std::chrono::seconds(10))) << app().history();
}

// The registrar is away over several failed retries, so the next one is due well after the
// last; the server then goes out of reach and comes back with the registrar there: the phone
// registers at once, before the back-off would next have retried.
TEST(NetworkFault, AReturnOfTheServerIsNotHeldBackByTheBackOff) {
  ASSERT_TRUE(register_1001()) << app().history();
  Registrar::stop(SIGTERM);
  for (int failure = 1; failure <= 3; ++failure) {
    ASSERT_TRUE(app().next_registration("failed", std::chrono::seconds(30))) << failure << "\n" << app().history();
  }
  const auto next_retry = std::chrono::steady_clock::now() + std::chrono::seconds(10);  // after the third failure
  ASSERT_TRUE(Registrar::start());
  ASSERT_TRUE(run(kServerGone));
  auto gone = app().next([](const Json& e) { return e["message"] == "Network unreachable"; });
  ASSERT_TRUE(gone) << app().history();
  ASSERT_TRUE(run(kServerBack));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_retry - std::chrono::steady_clock::now());
  EXPECT_TRUE(app().next_registration("ok", left)) << app().history();
}

// A sign-in with the server out of reach fails at once for the network, and registers by itself
// when the server can be reached (nothing else would register it: no retry follows that failure).
TEST(NetworkFault, SignInWithTheServerOutOfReachFailsThenRegistersWhenItIsBack) {
  ASSERT_TRUE(run(kServerGone));
  ASSERT_TRUE(cmd_register("localhost", "1001", "secret1001").ok());
  auto failed = app().next_registration("failed");
  ASSERT_TRUE(failed) << app().history();
  EXPECT_EQ((*failed)["message"], "Network unreachable");
  EXPECT_EQ((*failed)["cause"], "network");
  ASSERT_TRUE(run(kServerBack));
  EXPECT_TRUE(app().next_registration("ok")) << app().history();
}

}  // namespace
}  // namespace vn::engine::testing
