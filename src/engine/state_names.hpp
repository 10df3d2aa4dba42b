#pragma once
// The page's names for the engine's call and registration states, and what each call state does
// to the current call.

#include <string_view>

#include <linphone/core.h>

namespace vn::engine {

enum class SlotAction { unchanged, set, clear };

struct CallStateName {
  std::string_view state;
  SlotAction slot;
};

// CALL_STATE_NAMES: every state outside the named rows is "unknown" and leaves the slot alone.
CallStateName call_state_name(LinphoneCallState state);

// REGISTRATION_STATE_NAMES: "none", "progress", "ok", "cleared", "failed", else "unknown".
std::string_view registration_state_name(LinphoneRegistrationState state);

}  // namespace vn::engine
