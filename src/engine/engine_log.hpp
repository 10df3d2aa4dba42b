#pragma once
// Routes the engine's own log output into the application's logger "engine", so it obeys the
// same filter and writes no lines of its own.

namespace vn::engine {

// Call before the first engine call; later calls change nothing.
void route_engine_logs();

}  // namespace vn::engine
