#pragma once
// Opening the call history: history.db in "varnok-phone" under the local application-data
// folder, the table `calls` created when missing, the connection put into the slot.

#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "history/history_db.hpp"

namespace vn::history {

// The text that creates the table; an existing `calls` table is left as it is.
extern const char* const CREATE_CALLS_SQL;

// Opens the history under `local_app_data` into `slot`; fails when there is no such folder.
base::Result<void> open_history_db(HistoryDb& slot, const std::optional<std::filesystem::path>& local_app_data);

// Opens the history of the signed-in user into `DB`; the last step of the setup.
base::Result<void> open_history_db();

}  // namespace vn::history
