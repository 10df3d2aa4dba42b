#pragma once
// The call history's rows: `CallRecord` as the page receives it, appending a finished call and
// listing the newest calls, and the two page commands that do so on the connection in `DB`.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"
#include "history/history_db.hpp"

namespace vn::history {

struct CallRecord {
  std::int64_t id = 0;
  std::string remote;
  std::string direction;
  std::int64_t duration = 0;
  std::int64_t timestamp = 0;
};

// {"id","remote","direction","duration","timestamp"} in this order.
base::Json to_json(const CallRecord& r);

base::Json to_json(const std::vector<CallRecord>& records);

// The clock of the rows: 100-ns ticks since 1601-01-01 UTC.
using TickClock = std::function<std::uint64_t()>;

// Inserts one row stamped with the clock's whole Unix seconds.
base::Result<void> log_call(HistoryDb& slot, const TickClock& clock, const std::string& remote,
                            std::int64_t duration, const std::string& direction);

// The newest 100 rows, newest first; rows whose columns do not hold their types are left out,
// and a step that fails ends the list.
base::Result<std::vector<CallRecord>> list_calls(HistoryDb& slot);

// Page commands, run as tasks. Appends one finished call stamped with the current time; null.
asio::awaitable<base::Result<base::Json>> cmd_log_call(const std::string& remote, std::int64_t duration,
                                                       const std::string& direction);

// The newest 100 calls as an array of `CallRecord`, newest first.
asio::awaitable<base::Result<base::Json>> cmd_get_history();

}  // namespace vn::history
