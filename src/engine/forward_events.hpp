#pragma once
// The event forwarder: hands each engine event to the page as "linphone:event", in the order the
// callbacks sent them, until the channel closes.

#include <asio/awaitable.hpp>

#include "base/channel.hpp"
#include "engine/linphone_event.hpp"
#include "shell/shell.hpp"

namespace vn::engine {

inline constexpr const char* kLinphoneEventName = "linphone:event";

// `app` lives as long as the process.
asio::awaitable<void> forward_events(shell::AppHandle& app, base::Receiver<LinphoneEvent> rx);

}  // namespace vn::engine
