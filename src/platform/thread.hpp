#pragma once
// A thread with a chosen stack size, run to completion.

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace vn::platform {

enum class ThreadOutcome { finished, panicked };

// Starts fn on a new thread with the given stack size and name and waits for it. The error is
// the system's text when the thread cannot be created; an exception escaping fn gives panicked.
base::Result<ThreadOutcome> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                          std::function<void()> fn);

}  // namespace vn::platform
