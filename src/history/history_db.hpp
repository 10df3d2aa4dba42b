#pragma once
// The history database: owning handles of an SQLite connection and statement with SQLite's error
// texts; `DB`, the process's slot of the history connection; and the open that fills it
// (history.db in "varnok-phone" under the local application-data folder, the table `calls`
// created when missing).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "base/result.hpp"

namespace vn::history {

struct ConnectionClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

struct StatementFinalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// SQLite's message for the connection's last failure; for an SQL error with a known position,
// followed by " in ", the statement and " at offset " and the position.
std::string sqlite_error_text(sqlite3* db, int rc, std::string_view sql);

// Prepares one statement; the error is sqlite_error_text.
base::Result<Statement> prepare(sqlite3* db, std::string_view sql);

// The slot of the history connection: unset until the open succeeds, then set for good. One plain
// mutex serialises every use of the connection.
class HistoryDb {
 public:
  // The connection with the mutex held for the life of this object; null while unset.
  class Access {
   public:
    sqlite3* connection() const { return connection_; }

   private:
    friend class HistoryDb;
    Access(std::unique_lock<std::mutex> lock, sqlite3* c) : lock_(std::move(lock)), connection_(c) {}
    std::unique_lock<std::mutex> lock_;
    sqlite3* connection_;
  };

  // Sets the slot. When it is set already it keeps its connection, closes this one and
  // answers false.
  bool set(Connection connection);

  Access access();

 private:
  std::mutex mutex_;
  Connection connection_;
};

// Never destroyed: the connection lives as long as the process.
extern HistoryDb& DB;

// The text that creates the table; an existing `calls` table is left as it is.
extern const char* const CREATE_CALLS_SQL;

// Opens the history under `local_app_data` into `slot`; fails when there is no such folder.
base::Result<void> open_history_db(HistoryDb& slot, const std::optional<std::filesystem::path>& local_app_data);

// Opens the history of the signed-in user into `DB`; the last step of the setup.
base::Result<void> open_history_db();

}  // namespace vn::history
