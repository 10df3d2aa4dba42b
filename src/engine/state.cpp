/*
 * Turns engine events into the page's JSON objects and maps call and registration states to the
 * page's names, each call state with its action on the current-call slot. It also wraps the one
 * process-wide OnceSlot LINPHONE behind free functions. Set-up calls claim_linphone, then either
 * fill_linphone or abandon_linphone. Commands read the slot through linphone(), which may wait;
 * engine callbacks read it through stored_linphone(), which never waits.
 */
#include "engine/state.hpp"

namespace vn::engine {

namespace {
// One overload per alternative of LinphoneEvent; std::visit needs every alternative handled, so a
// new alternative without an overload here does not compile.
struct ToJson {
  base::Json operator()(const CallState& e) const {
    return {{"type", "CallState"}, {"state", e.state}, {"remote", e.remote}, {"remote_display", e.remote_display}};
  }
  base::Json operator()(const RegistrationState& e) const {
    return {{"type", "RegistrationState"}, {"state", e.state}, {"message", e.message}, {"cause", e.cause}};
  }
};
}  // namespace

base::Json to_json(const LinphoneEvent& event) { return std::visit(ToJson{}, event); }

// Set for IncomingReceived, OutgoingInit, Connected, StreamsRunning and Paused; clear for Error,
// End and Released; Idle and the progress, ringing, pausing and resuming states leave the slot
// unchanged.
CallStateName call_state_name(LinphoneCallState state) {
  using enum SlotAction;
  switch (state) {
    case LinphoneCallStateIdle: return {"idle", unchanged};
    case LinphoneCallStateIncomingReceived: return {"incoming", set};
    case LinphoneCallStateOutgoingInit: return {"outgoing_init", set};
    case LinphoneCallStateOutgoingProgress: return {"outgoing_progress", unchanged};
    case LinphoneCallStateOutgoingRinging: return {"outgoing_ringing", unchanged};
    case LinphoneCallStateConnected: return {"connected", set};
    case LinphoneCallStateStreamsRunning: return {"running", set};
    case LinphoneCallStatePausing: return {"pausing", unchanged};
    case LinphoneCallStatePaused: return {"paused", set};
    case LinphoneCallStateResuming: return {"resuming", unchanged};
    case LinphoneCallStateError: return {"error", clear};
    case LinphoneCallStateEnd: return {"ended", clear};
    case LinphoneCallStateReleased: return {"released", clear};
    // Any enum value without a row, including ones the library may add later.
    default: return {"unknown", unchanged};
  }
}

std::string_view registration_state_name(LinphoneRegistrationState state) {
  switch (state) {
    case LinphoneRegistrationNone: return "none";
    case LinphoneRegistrationProgress: return "progress";
    case LinphoneRegistrationOk: return "ok";
    case LinphoneRegistrationCleared: return "cleared";
    case LinphoneRegistrationFailed: return "failed";
    default: return "unknown";
  }
}

namespace {
// fill allocates the slot's holder and never deletes it, so the stored state outlives static
// destruction.
OnceSlot<LinphoneState> LINPHONE;
}  // namespace

// For example, a command arriving while the core is still being created blocks for at most 10000
// ms; a slot that was never claimed returns null at once.
std::shared_ptr<LinphoneState> linphone() { return LINPHONE.wait_for(ENGINE_START_WAIT); }

std::shared_ptr<LinphoneState> stored_linphone() { return LINPHONE.get(); }

bool linphone_claimed() { return LINPHONE.claimed(); }

base::Result<void> claim_linphone() {
  // claim exchanges an atomic flag, so of two concurrent callers exactly one succeeds.
  if (!LINPHONE.claim()) return base::fail("LINPHONE already initialized");
  return {};
}

void fill_linphone(std::shared_ptr<LinphoneState> state) { LINPHONE.fill(std::move(state)); }

// Wakes any reader blocked in linphone(), which then gets null.
void abandon_linphone() { LINPHONE.abandon(); }

}  // namespace vn::engine
