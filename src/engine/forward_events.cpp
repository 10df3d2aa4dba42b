#include "engine/forward_events.hpp"

#include <exception>

namespace vn::engine {

asio::awaitable<void> forward_events(shell::AppHandle& app, base::Receiver<LinphoneEvent> rx) {
  for (;;) {
    std::optional<LinphoneEvent> event = co_await rx.receive();
    if (!event) co_return;
    try {
      app.emit(kLinphoneEventName, to_json(*event));
    } catch (const std::exception&) {
      // An event that cannot be emitted is lost; the next one may still get through.
    }
  }
}

}  // namespace vn::engine
