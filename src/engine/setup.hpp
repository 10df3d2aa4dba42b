#pragma once

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace vn::engine {

// The shell's setup step for the engine: starts the engine thread, which creates, configures and
// starts the core, stores the shared state in LINPHONE and then drives the core; and starts the
// event forwarder. Returns without waiting for the core: commands wait for it (see linphone()),
// and a core that fails to start ends the process through the handle's fail_setup. Fails with
// "LINPHONE already initialized" when run a second time.
base::Result<void> setup_app(shell::AppHandle& app);

}  // namespace vn::engine
