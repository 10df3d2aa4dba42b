#pragma once
// The task that drives the engine on the engine thread: one iterate step under the core lock,
// then a pause that holds no lock.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "engine/state.hpp"

namespace vn::engine {

inline constexpr std::chrono::milliseconds ITERATE_INTERVAL{20};

// Never ends.
asio::awaitable<void> iterate_loop(std::shared_ptr<LinphoneState> state);

}  // namespace vn::engine
