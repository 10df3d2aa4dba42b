#pragma once
// The engine's part of closing the application.

#include <chrono>

namespace vn::engine {

// Ends every call (a BYE for a connected one) and unregisters every account, then waits until
// the engine has confirmed both (no call left, no registration still active) or `limit` has
// passed. Returns at once when the engine is not running. Needs the engine thread to go on
// iterating, so it must not run on that thread.
void shut_down(std::chrono::milliseconds limit);

}  // namespace vn::engine
