#pragma once
// The page command that collects the user's contacts by running the built-in PowerShell script.

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::app {

// Runs `powershell` and resolves with the JSON array of the WinContact records it printed (in
// its order, de-duplicated by trimmed number). Rejects only when the program cannot be started:
// "contacts scan failed: " and the start error. Blocks the calling thread until it has exited.
base::Result<base::Json> cmd_sync_windows_contacts();

}  // namespace vn::app
