/*
 * Tests the pure helpers behind the engine callbacks. to_json builds event JSON, call_state_name
 * and registration_state_name map engine states to names, and remote_party chooses the caller's
 * shown identity. engine_text converts C strings to UTF-8, and apply_slot_action updates the
 * current-call slot. None of these needs a running engine.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/callbacks.hpp"
#include "engine/state.hpp"

namespace vn::engine {
namespace {

TEST(LinphoneEventJson, IsCompactWithTypeFirstAndFieldsInOrder) {
  // A RegistrationState built from two values gets an empty cause. Keys come out type first, in
  // field order, dumped without spaces, with quotes and newlines escaped.
  EXPECT_EQ(to_json(RegistrationState{"ok", ""}).dump(),
            R"({"type":"RegistrationState","state":"ok","message":"","cause":""})");
  EXPECT_EQ(to_json(RegistrationState{"failed", "Unauthorized", "refused"}).dump(),
            R"({"type":"RegistrationState","state":"failed","message":"Unauthorized","cause":"refused"})");
  EXPECT_EQ(to_json(CallState{"incoming", "1002", "Baresip \"Peer\"\n"}).dump(),
            R"({"type":"CallState","state":"incoming","remote":"1002","remote_display":"Baresip \"Peer\"\n"})");
}

TEST(CallStateNames, EveryEngineStateByName) {
  using enum SlotAction;
  // Only incoming, outgoing_init, connected, running and paused set the slot; error, ended and
  // released clear it. Every other state keeps the slot unchanged, and the listed ones named
  // "unknown" share that name with an unnamed value.
  const struct {
    LinphoneCallState state;
    const char* name;
    SlotAction slot;
  } rows[] = {
      {LinphoneCallStateIdle, "idle", unchanged},
      {LinphoneCallStateIncomingReceived, "incoming", set},
      {LinphoneCallStatePushIncomingReceived, "unknown", unchanged},
      {LinphoneCallStateOutgoingInit, "outgoing_init", set},
      {LinphoneCallStateOutgoingProgress, "outgoing_progress", unchanged},
      {LinphoneCallStateOutgoingRinging, "outgoing_ringing", unchanged},
      {LinphoneCallStateOutgoingEarlyMedia, "unknown", unchanged},
      {LinphoneCallStateConnected, "connected", set},
      {LinphoneCallStateStreamsRunning, "running", set},
      {LinphoneCallStatePausing, "pausing", unchanged},
      {LinphoneCallStatePaused, "paused", set},
      {LinphoneCallStateResuming, "resuming", unchanged},
      {LinphoneCallStateReferred, "unknown", unchanged},
      {LinphoneCallStateError, "error", clear},
      {LinphoneCallStateEnd, "ended", clear},
      {LinphoneCallStatePausedByRemote, "unknown", unchanged},
      {LinphoneCallStateUpdatedByRemote, "unknown", unchanged},
      {LinphoneCallStateIncomingEarlyMedia, "unknown", unchanged},
      {LinphoneCallStateUpdating, "unknown", unchanged},
      {LinphoneCallStateReleased, "released", clear},
      {LinphoneCallStateEarlyUpdatedByRemote, "unknown", unchanged},
      {LinphoneCallStateEarlyUpdating, "unknown", unchanged},
      {static_cast<LinphoneCallState>(31), "unknown", unchanged},
  };
  for (const auto& r : rows) {
    const CallStateName n = call_state_name(r.state);
    // Streaming r.state prints the enum's number, so a failure names the row.
    EXPECT_EQ(n.state, r.name) << r.state;
    EXPECT_EQ(n.slot, r.slot) << r.state;
  }
}

TEST(RegistrationStateNames, FiveNamedStatesElseUnknown) {
  EXPECT_EQ(registration_state_name(LinphoneRegistrationNone), "none");
  EXPECT_EQ(registration_state_name(LinphoneRegistrationProgress), "progress");
  EXPECT_EQ(registration_state_name(LinphoneRegistrationOk), "ok");
  EXPECT_EQ(registration_state_name(LinphoneRegistrationCleared), "cleared");
  EXPECT_EQ(registration_state_name(LinphoneRegistrationFailed), "failed");
  // Any value outside the five named states maps to "unknown".
  EXPECT_EQ(registration_state_name(static_cast<LinphoneRegistrationState>(5)), "unknown");
}

TEST(RemoteParty, UserPartFirstThenFullTextDisplayNameFallsBackToRemote) {
  const struct {
    const char *user, *display, *full, *remote, *remote_display;
  } cases[] = {
      {"2000", "", "sip:2000@localhost", "2000", "2000"},
      {"2000", "Alice", "\"Alice\" <sip:2000@localhost>", "2000", "Alice"},
      {"", "", "sip:localhost", "sip:localhost", "sip:localhost"},
      {"", "Gateway", "\"Gateway\" <sip:localhost>", "\"Gateway\" <sip:localhost>", "Gateway"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // remote is the user part when it is non-empty, else the full text; remote_display is the
    // display name when it is non-empty, else remote. So "Gateway" with no user gives remote
    // "\"Gateway\" <sip:localhost>" and remote_display "Gateway".
    const RemoteParty p = remote_party(c.user, c.display, c.full);
    EXPECT_EQ(p.remote, c.remote) << c.full;
    EXPECT_EQ(p.remote_display, c.remote_display) << c.full;
  }
}

TEST(EngineText, NullIsEmptyAndInvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(engine_text(nullptr), "");
  EXPECT_EQ(engine_text("Zo\xC3\xAB"), "Zo\xC3\xAB");
  // A valid two-byte sequence passes unchanged; the lone 0xFF becomes EF BF BD, the UTF-8 of
  // U+FFFD.
  EXPECT_EQ(engine_text("a\xFFz"), "a\xEF\xBF\xBDz");
}

// Fake handles: the slot never looks inside a call.
LinphoneCall* fake_call(int n) { return reinterpret_cast<LinphoneCall*>(0x1000 * n); }

// set always overwrites the slot. clear empties it only when it holds the same call, so the end of
// call 2 leaves call 1 in place.
TEST(CurrentCallSlot, SetByTheLatestSettingStateClearedOnlyByTheEndOfTheCallItHolds) {
  std::optional<LinphoneCall*> slot;
  apply_slot_action(slot, fake_call(1), SlotAction::set);
  EXPECT_EQ(slot, fake_call(1));
  apply_slot_action(slot, fake_call(2), SlotAction::set);  // a second incoming call
  EXPECT_EQ(slot, fake_call(2));
  apply_slot_action(slot, fake_call(2), SlotAction::unchanged);
  EXPECT_EQ(slot, fake_call(2));

  apply_slot_action(slot, fake_call(1), SlotAction::set);  // the first call reports again
  apply_slot_action(slot, fake_call(2), SlotAction::clear);  // the second one ends
  EXPECT_EQ(slot, fake_call(1)) << "the call still up stays reachable";

  apply_slot_action(slot, fake_call(1), SlotAction::clear);
  EXPECT_EQ(slot, std::nullopt);
}

}  // namespace
}  // namespace vn::engine
