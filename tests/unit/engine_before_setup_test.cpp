/*
 * Calls the engine command functions in a process that never ran the set-up. Every command must
 * reject with "Linphone not initialized", even when given odd input such as embedded NUL bytes.
 * DTMF is the exception: it checks its digit before looking at the engine. The state callbacks,
 * called with null arguments, must do nothing and leave linphone() null.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/callbacks.hpp"
#include "engine/commands.hpp"
#include "engine/state.hpp"

namespace vn::engine {
namespace {

using namespace std::string_literals;

// Folds a Result into one string, "resolved" or the error text, so a single EXPECT_EQ covers both
// outcomes.
std::string outcome(const base::Result<base::Json>& r) { return r.ok() ? "resolved" : r.error(); }

// This process never runs the set-up.
TEST(BeforeSetup, EveryCommandRejectsAsNotInitialized) {
  const std::string no = "Linphone not initialized";
  // The s suffix makes a std::string that keeps the leading NUL, which a const char* would end at.
  EXPECT_EQ(outcome(cmd_register("localhost", "\0" "1001"s, "pw")), no);
  EXPECT_EQ(outcome(cmd_unregister()), no);
  EXPECT_EQ(outcome(cmd_call("sip:\0"s)), no);
  EXPECT_EQ(outcome(cmd_accept()), no);
  EXPECT_EQ(outcome(cmd_hangup()), no);
  EXPECT_EQ(outcome(cmd_hold()), no);
  EXPECT_EQ(outcome(cmd_resume()), no);
  EXPECT_EQ(outcome(cmd_send_dtmf(U'A')), no);
  EXPECT_EQ(outcome(cmd_transfer("sip:x@y")), no);
  EXPECT_EQ(outcome(cmd_redirect("sip:x@y")), no);
  EXPECT_EQ(outcome(cmd_list_audio_devices()), no);
  EXPECT_EQ(outcome(cmd_set_input_device("\0"s)), no);
  EXPECT_EQ(outcome(cmd_set_output_device("x")), no);
  EXPECT_EQ(outcome(cmd_set_mute(true)), no);
}

TEST(BeforeSetup, DtmfChecksItsDigitFirst) {
  // A lowercase a is rejected with the digit quoted back in the error; # passes the check and only
  // then meets the missing engine.
  EXPECT_EQ(outcome(cmd_send_dtmf(U'a')), "Invalid DTMF digit: a");
  EXPECT_EQ(outcome(cmd_send_dtmf(U'#')), "Linphone not initialized");
}

TEST(BeforeSetup, CallbacksDoNothingAndTheSlotStaysEmpty) {
  on_registration_state_changed(nullptr, nullptr, LinphoneRegistrationOk, nullptr);
  on_call_state_changed(nullptr, nullptr, LinphoneCallStateIncomingReceived, nullptr);
  EXPECT_EQ(linphone(), nullptr);
}

}  // namespace
}  // namespace vn::engine
