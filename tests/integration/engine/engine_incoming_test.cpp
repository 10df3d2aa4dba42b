#include <gtest/gtest.h>

#include "engine/commands.hpp"
#include "engine_harness.hpp"
#include "peers.hpp"

namespace vn::engine::testing {
namespace {

using base::Json;

class IncomingCall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(register_1001()) << app().history(); }
  void TearDown() override {
    (void)cmd_hangup();
    EXPECT_TRUE(wait_no_calls());
  }
};

TEST_F(IncomingCall, FromBaresipIsReportedWithTheDisplayNameAndAcceptedWithNoEngineError) {
  const std::vector<std::string> before = engine_errors();
  baresip_command("/dial sip:1001@127.0.0.1");
  auto incoming = app().next_call_state("incoming");
  ASSERT_TRUE(incoming) << app().history();
  EXPECT_EQ(*incoming, Json({{"type", "CallState"}, {"state", "incoming"}, {"remote", "1002"},
                             {"remote_display", "Baresip Peer"}}));
  ASSERT_TRUE(cmd_accept().ok());
  EXPECT_TRUE(app().next_call_state("connected")) << app().history();
  EXPECT_TRUE(app().next_call_state("running")) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  EXPECT_TRUE(app().next_call_state("released")) << app().history();
  // No ring file is looked for: the page rings.
  EXPECT_EQ(engine_errors(), before);
}

// A call answered right after another ended: the engine plays no call-end tone of its own (the
// page plays every tone), so no stream of its own is left for the answered call to re-point to
// its sound devices, which the PulseAudio writer cannot do and logs as an error.
TEST_F(IncomingCall, AnsweredRightAfterACallEndedWithNoEngineError) {
  const std::vector<std::string> before = engine_errors();
  ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
  ASSERT_TRUE(app().next_call_state("running")) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  ASSERT_TRUE(app().next_call_state("released")) << app().history();
  baresip_command("/dial sip:1001@127.0.0.1");
  ASSERT_TRUE(app().next_call_state("incoming")) << app().history();
  ASSERT_TRUE(cmd_accept().ok());
  EXPECT_TRUE(app().next_call_state("running")) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  EXPECT_TRUE(app().next_call_state("released")) << app().history();
  EXPECT_EQ(engine_errors(), before);
}

TEST_F(IncomingCall, RedirectAnswers302WithTheTarget) {
  SippCaller caller("uac_expect302", 5101);
  auto incoming = app().next_call_state("incoming");
  ASSERT_TRUE(incoming) << app().history();
  EXPECT_EQ((*incoming)["remote_display"], "Bob Redirected");
  ASSERT_TRUE(cmd_redirect("sip:2000@127.0.0.1").ok());
  EXPECT_TRUE(caller.passed()) << caller.log();
  EXPECT_NE(caller.log().find("sip:2000@127.0.0.1"), std::string::npos) << caller.log();
  EXPECT_TRUE(app().next_call_state("released")) << app().history();
}

TEST_F(IncomingCall, HangupDeclinesIt) {
  SippCaller caller("uac_expect_reject", 5111);
  ASSERT_TRUE(app().next_call_state("incoming")) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  EXPECT_TRUE(caller.passed()) << caller.log();
  EXPECT_TRUE(app().next_call_state("released")) << app().history();
}

// One call at a time: a second caller during an accepted call hears busy and never reaches the
// application, and the first call stays the one the call commands act on.
TEST_F(IncomingCall, ASecondCallerDuringACallHearsBusyAndTheFirstCallStaysCurrent) {
  BaresipEvents first;
  ASSERT_TRUE(first.connected());
  baresip_command("/dial sip:1001@127.0.0.1");
  ASSERT_TRUE(app().next_call_state("incoming")) << app().history();
  ASSERT_TRUE(cmd_accept().ok());
  ASSERT_TRUE(app().next_call_state("running")) << app().history();

  {
    SippCaller second("uac_expect_reject", 5121);
    EXPECT_TRUE(second.passed()) << second.log();
    EXPECT_NE(second.log().find("final 486"), std::string::npos) << second.log();
  }
  for (const auto& e : app().pending()) EXPECT_NE(e["remote"], "3002") << app().history();

  ASSERT_TRUE(cmd_hold().ok());
  EXPECT_TRUE(app().next_call_state("paused")) << app().history();
  ASSERT_TRUE(cmd_resume().ok());
  EXPECT_TRUE(app().next_call_state("running")) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  EXPECT_TRUE(first.wait_for("CALL_CLOSED", std::chrono::seconds(10))) << first.seen();
  EXPECT_TRUE(app().next_call_state("released")) << app().history();
}

}  // namespace
}  // namespace vn::engine::testing
