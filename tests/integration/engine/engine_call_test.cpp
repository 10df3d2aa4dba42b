#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "engine/commands.hpp"
#include "engine_harness.hpp"
#include "peers.hpp"

namespace vn::engine::testing {
namespace {

using base::Json;

Json call_event(const std::string& state, const std::string& remote, const std::string& display) {
  return {{"type", "CallState"}, {"state", state}, {"remote", remote}, {"remote_display", display}};
}

// The states of the call events from the cursor until (and with) `last`.
std::vector<std::string> call_states_until(const std::string& last) {
  std::vector<std::string> states;
  while (auto e = app().next([](const Json& j) { return j["type"] == "CallState"; })) {
    states.push_back((*e)["state"]);
    if (states.back() == last) break;
  }
  return states;
}

class OutgoingCall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(register_1001()) << app().history(); }
  void TearDown() override {
    (void)cmd_hangup();
    EXPECT_TRUE(wait_no_calls());
  }

  // Calls the answering peer and waits until its media runs.
  void call_answering_peer() {
    ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
    ASSERT_TRUE(app().next_call_state("running")) << app().history();
  }
};

TEST_F(OutgoingCall, ReportsEachStateWithTheRemotePartyThenEndsOnHangup) {
  ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
  const std::vector<std::string> expected = {"outgoing_init", "outgoing_progress", "outgoing_ringing", "connected",
                                             "running"};
  EXPECT_EQ(call_states_until("running"), expected) << app().history();

  ASSERT_TRUE(cmd_hangup().ok());
  auto ended = app().next_call_state("ended");
  ASSERT_TRUE(ended) << app().history();
  EXPECT_EQ(*ended, call_event("ended", "2000", "2000"));
  auto released = app().next_call_state("released");
  ASSERT_TRUE(released) << app().history();
  EXPECT_EQ(*released, call_event("released", "2000", "2000"));

  // With the call gone, the call commands find none.
  EXPECT_EQ(cmd_hold().error(), "No active call");
}

// The page plays the tones and calls are audio only: ringing at the far end, holding and resuming
// make the engine look for no sound file and no video stream, so its log holds no error.
TEST_F(OutgoingCall, HoldThenResumeWithNoEngineError) {
  const std::vector<std::string> before = engine_errors();
  call_answering_peer();
  ASSERT_TRUE(cmd_hold().ok());
  EXPECT_EQ(call_states_until("paused"), (std::vector<std::string>{"pausing", "paused"})) << app().history();
  ASSERT_TRUE(cmd_resume().ok());
  EXPECT_EQ(call_states_until("running"), (std::vector<std::string>{"resuming", "running"})) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  ASSERT_TRUE(app().next_call_state("released")) << app().history();
  EXPECT_EQ(engine_errors(), before);
}

TEST_F(OutgoingCall, MuteClosesAndUnmuteReopensTheMicrophone) {
  call_answering_peer();
  ASSERT_TRUE(cmd_set_mute(true).ok());
  with_core([](LinphoneCore* core) { EXPECT_FALSE(linphone_core_mic_enabled(core)); });
  ASSERT_TRUE(cmd_set_mute(false).ok());
  with_core([](LinphoneCore* core) { EXPECT_TRUE(linphone_core_mic_enabled(core)); });
}

TEST_F(OutgoingCall, DtmfReachesThePeer) {
  BaresipEvents peer;
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(cmd_call("sip:1002@localhost").ok());
  ASSERT_TRUE(app().next_call_state("running")) << app().history();
  ASSERT_TRUE(cmd_send_dtmf(U'7').ok());
  EXPECT_TRUE(peer.wait_for("\"param\":\"7\"", std::chrono::seconds(10))) << peer.seen();
}

TEST_F(OutgoingCall, TransferSendsReferToTheTargetAndTheEngineEndsTheCall) {
  ASSERT_TRUE(cmd_call("sip:2003@localhost").ok());
  ASSERT_TRUE(app().next_call_state("running")) << app().history();

  // A target that cannot be handed to the engine is refused before any REFER.
  EXPECT_EQ(cmd_transfer(std::string("sip:20\0" "00@127.0.0.1", 18)).error(), nul_byte_message(6));
  // The empty target is refused (the engine would crash on it), and the call stays up.
  auto refused = cmd_transfer("");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Transfer failed (code -1)");
  // So is a target beyond the address bound, which never reaches the engine's parser.
  EXPECT_EQ(cmd_transfer("sip:" + std::string(1 << 20, '2') + "@127.0.0.1").error(), "Transfer failed (code -1)");

  const std::string target = "sip:transfer" + std::to_string(getpid()) + "@127.0.0.1";
  ASSERT_TRUE(cmd_transfer(target).ok());
  EXPECT_TRUE(wait_for_text(run_dir() + "/logs/uas_refer.events", "Refer-To: " + target, std::chrono::seconds(10)))
      << read_file(run_dir() + "/logs/uas_refer.events");
  EXPECT_TRUE(app().next_call_state("released")) << app().history();
}

TEST_F(OutgoingCall, RedirectOfAnOutgoingCallIsTheEnginesRefusal) {
  call_answering_peer();
  auto refused = cmd_redirect("sip:2001@localhost");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Redirect failed (code -1)");
}

TEST_F(OutgoingCall, RedirectByTheCalleeIsFollowed) {
  // 2001 only ever answers 302 (to 2000): a connected call means the engine followed it. The
  // engine keeps reporting the address that was dialled.
  ASSERT_TRUE(cmd_call("sip:2001@localhost").ok());
  auto connected = app().next_call_state("connected");
  ASSERT_TRUE(connected) << app().history();
  EXPECT_EQ(*connected, call_event("connected", "2001", "2001"));
}

TEST_F(OutgoingCall, InvalidAddressLeavesTheCurrentCallAsItWas) {
  call_answering_peer();
  EXPECT_EQ(cmd_call("sip:not a valid uri@@").error(), "Invalid SIP address: sip:not a valid uri@@");
  ASSERT_TRUE(cmd_hold().ok());
  EXPECT_TRUE(app().next_call_state("paused")) << app().history();
}

// Every worker of the task runtime held, as by stalled keyring calls and SQLite busy waits: the
// engine runs on a thread of its own, so the call still connects and ends on time, and its
// events still reach the application.
TEST_F(OutgoingCall, ConnectsAndEndsOnTimeWhileEveryRuntimeWorkerIsBlocked) {
  std::promise<void> go;
  struct LetGo {
    std::promise<void>& go;
    ~LetGo() { go.set_value(); }
  } let_go{go};
  std::shared_future<void> released = go.get_future().share();
  // The tasks own their counter: those queued behind the workers run only once they are let go,
  // after this test has returned.
  auto held = std::make_shared<std::atomic<unsigned>>(0);
  // More tasks than the runtime has workers: the rest queue behind them.
  for (int i = 0; i < 64; ++i) base::spawn([held, released] {
    ++*held;
    released.wait();
  });
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  for (int i = 0; i < 200 && *held < workers; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(*held, workers);

  ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
  EXPECT_TRUE(app().next_call_state("running", std::chrono::seconds(5))) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  EXPECT_TRUE(app().next_call_state("released", std::chrono::seconds(5))) << app().history();
  EXPECT_EQ(*held, workers) << "the workers were held throughout";
}

}  // namespace
}  // namespace vn::engine::testing
