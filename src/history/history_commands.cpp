/*
 * Page commands of the history, run as coroutines that never suspend. One logs a call stamped with
 * the system clock, the other lists recent calls as JSON. Any failure from the store is passed to
 * the page unchanged.
 */
#include "history/history_commands.hpp"

#include "history/call_log.hpp"
#include "platform/clock.hpp"

namespace vn::history {

asio::awaitable<base::Result<base::Json>> cmd_log_call(const std::string& remote, std::int64_t duration,
                                                       const std::string& direction) {
  auto logged = log_call(DB, platform::system_time_ticks, remote, duration, direction);
  if (!logged) co_return std::move(logged).take_error();
  co_return base::Json();
}

asio::awaitable<base::Result<base::Json>> cmd_get_history() {
  auto rows = list_calls(DB);
  if (!rows) co_return std::move(rows).take_error();
  // Built after list_calls has released the mutex.
  co_return to_json(*rows);
}

}  // namespace vn::history
