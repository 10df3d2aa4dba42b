#pragma once
// Appending a finished call to the history and listing the newest calls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "history/call_record.hpp"
#include "history/history_db.hpp"

namespace vn::history {

// The clock of the rows: 100-ns ticks since 1601-01-01 UTC.
using TickClock = std::function<std::uint64_t()>;

// Inserts one row stamped with the clock's whole Unix seconds.
base::Result<void> log_call(HistoryDb& slot, const TickClock& clock, const std::string& remote,
                            std::int64_t duration, const std::string& direction);

// The newest 100 rows, newest first; rows whose columns do not hold their types are left out,
// and a step that fails ends the list.
base::Result<std::vector<CallRecord>> list_calls(HistoryDb& slot);

}  // namespace vn::history
