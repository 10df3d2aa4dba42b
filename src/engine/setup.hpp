#pragma once

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace vn::engine {

// The shell's setup step: starts the engine and opens the call history.
base::Result<void> setup_app(shell::AppHandle& app);

}  // namespace vn::engine
