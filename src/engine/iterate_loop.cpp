/*
 * Runs linphone_core_iterate every ITERATE_INTERVAL, releasing the core lock before the pause so
 * commands can take it meanwhile.
 */
#include "engine/iterate_loop.hpp"

#include "base/runtime.hpp"

namespace vn::engine {

asio::awaitable<void> iterate_loop(std::shared_ptr<LinphoneState> state) {
  for (;;) {
    {
      auto core = state->core.lock();
      linphone_core_iterate(*core);
    }
    co_await base::sleep_for(ITERATE_INTERVAL);
  }
}

}  // namespace vn::engine
