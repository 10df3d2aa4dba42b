/*
 * Maps the engine's call and registration states to the page's names; each call state also carries
 * what it does to the current-call slot. A pure lookup with no state of its own.
 */
#include "engine/state_names.hpp"

namespace vn::engine {

// For example, LinphoneCallStateStreamsRunning gives {"running", set} and LinphoneCallStateEnd
// gives {"ended", clear}.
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
    // Covers any call state without a row: named "unknown", and the slot is left as it is.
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
    // Any registration state without a row is named "unknown".
    default: return "unknown";
  }
}

}  // namespace vn::engine
