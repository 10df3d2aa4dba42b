#pragma once
// The checks that the engine commands share.

#include <optional>

#include <linphone/core.h>

#include "base/result.hpp"
#include "engine/state.hpp"

namespace vn::engine {

// No engine state: set-up never ran, or the engine it began did not come up in time.
inline base::Error not_initialized() {
  return base::fail(linphone_claimed() ? "Linphone did not start in time" : "Linphone not initialized");
}

// A copy of the current call; the current-call lock is released before it is returned, so no
// engine call is ever made while holding it.
inline std::optional<LinphoneCall*> copy_current_call(LinphoneState& state) {
  auto slot = state.current_call.lock();
  return *slot;
}

}  // namespace vn::engine
