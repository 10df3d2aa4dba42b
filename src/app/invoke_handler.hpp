#pragma once

#include "shell/shell.hpp"

namespace vn::app {

// The one entry from the page into native code: finds the command, decodes its arguments, runs
// it (at once, or as a task) and answers. Returns false, answering nothing, for an unknown name.
bool invoke_handler(shell::Invoke& command);

}  // namespace vn::app
