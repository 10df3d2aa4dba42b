#pragma once

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace vn::engine {

// The shell's setup step: creates, configures and starts the engine core, stores the shared
// state in LINPHONE and starts the iterate task and the event forwarder. Fails with
// "LINPHONE already initialized" when run a second time.
base::Result<void> setup_app(shell::AppHandle& app);

}  // namespace vn::engine
