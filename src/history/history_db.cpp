#include "history/history_db.hpp"

namespace vn::history {

bool HistoryDb::set(Connection connection) {
  std::lock_guard lock(mutex_);
  if (connection_) return false;
  connection_ = std::move(connection);
  return true;
}

HistoryDb::Access HistoryDb::access() {
  std::unique_lock lock(mutex_);
  sqlite3* connection = connection_.get();
  return Access(std::move(lock), connection);
}

HistoryDb& DB = *new HistoryDb;

}  // namespace vn::history
