/*
 * Opens the history database and guards its single connection. open_history_db resolves and
 * creates the folder and checks that the path is valid UTF-8. It then opens the connection with
 * extended codes and a 5 s busy timeout and runs CREATE_CALLS_SQL. Only after all of these succeed
 * is the connection stored in the slot, so a failed open leaves the slot unset. From then on,
 * every use goes through HistoryDb::access, which holds the mutex.
 */
#include "history/history_db.hpp"

#include <system_error>

#include "base/utf.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"

namespace vn::history {

std::string sqlite_error_text(sqlite3* db, int rc, std::string_view sql) {
  std::string text = sqlite3_errmsg(db);
  const int offset = sqlite3_error_offset(db);
  // `rc & 0xFF` reduces an extended code to its primary code, and offset is -1 when unknown. For
  // example, a syntax error at offset 7 gives "<message> in <sql> at offset 7".
  if ((rc & 0xFF) == SQLITE_ERROR && offset >= 0)
    text += " in " + std::string(sql) + " at offset " + std::to_string(offset);
  return text;
}

base::Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  // The statement is wrapped before rc is checked, so one handed back with a failure is still
  // finalized.
  Statement stmt(raw);
  if (rc != SQLITE_OK) return base::fail(sqlite_error_text(db, rc, sql));
  return stmt;
}

// When the slot is already set, the passed connection is destroyed on return, which closes it.
bool HistoryDb::set(Connection connection) {
  std::lock_guard lock(mutex_);
  if (connection_) return false;
  connection_ = std::move(connection);
  return true;
}

HistoryDb::Access HistoryDb::access() {
  std::unique_lock lock(mutex_);
  sqlite3* connection = connection_.get();
  // The lock moves into Access, so the mutex stays held until the Access is destroyed, even when
  // the connection is null.
  return Access(std::move(lock), connection);
}

// The slot is allocated and never deleted, so no destructor runs for it at exit.
HistoryDb& DB = *new HistoryDb;

const char* const CREATE_CALLS_SQL =
    "\n"
    "        CREATE TABLE IF NOT EXISTS calls (\n"
    "            id        INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            remote    TEXT NOT NULL,\n"
    "            direction TEXT NOT NULL,\n"
    "            duration  INTEGER NOT NULL DEFAULT 0,\n"
    "            timestamp INTEGER NOT NULL\n"
    "        );\n"
    "    ";

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Runs every statement of a batch; the error names the whole batch.
base::Result<void> execute_batch(sqlite3* db, const std::string& sql) {
  const char* rest = sql.c_str();
  while (*rest != '\0') {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Prepares one statement from `rest`; `tail` points just past it, so the loop walks the batch
    // one statement at a time until the terminating NUL.
    int rc = sqlite3_prepare_v2(db, rest, -1, &raw, &tail);
    const Statement stmt(raw);
    if (rc != SQLITE_OK) return base::fail(sqlite_error_text(db, rc, sql));
    // The statement is null when the remaining text holds only whitespace or comments, like the
    // trailing blanks of CREATE_CALLS_SQL; then the loop just advances.
    if (stmt) {
      // Any rows a statement produces are stepped over and discarded.
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) return base::fail(sqlite_error_text(db, rc, sql));
    }
    rest = tail;
  }
  return {};
}

base::Result<Connection> open_connection(const std::string& path) {
  sqlite3* raw = nullptr;
  // With NOMUTEX, SQLite does not serialise the connection itself; the HistoryDb mutex does that.
  // With URI, a "file:" path is accepted.
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    // `db` can be null when SQLite could not allocate a handle; the generic text for the code is
    // used then.
    std::string text = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    if ((rc & 0xFF) == SQLITE_CANTOPEN) text += ": " + path;
    return base::fail(std::move(text));
  }
  // With extended codes on, callers mask with 0xFF to get the primary code.
  sqlite3_extended_result_codes(db.get(), 1);
  if (const int busy = sqlite3_busy_timeout(db.get(), kBusyTimeoutMs); busy != SQLITE_OK)
    return base::fail(sqlite3_errmsg(db.get()));
  return db;
}

}  // namespace

base::Result<void> open_history_db(HistoryDb& slot, const std::optional<std::filesystem::path>& local_app_data) {
  auto app_folder = platform::app_data_folder_in(local_app_data);
  if (!app_folder) return std::move(app_folder).take_error();
  const std::filesystem::path& folder = *app_folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail(platform::system_error_text(ec.value()));

  const std::string path = (folder / "history.db").string();
  // SQLite expects a UTF-8 file name, so a path that is not valid UTF-8 is refused; the error
  // shows its lossy form.
  if (base::utf8_lossy(path) != path) return base::fail("Invalid path: " + base::utf8_lossy(path));

  auto db = open_connection(path);
  if (!db) return std::move(db).take_error();
  // The table exists before the connection becomes visible in the slot.
  if (auto created = execute_batch(db->get(), CREATE_CALLS_SQL); !created) return created;
  // If the slot is already set, set closes this new connection and the first one stays.
  if (!slot.set(std::move(*db))) return base::fail("DB already initialized");
  return {};
}

base::Result<void> open_history_db() { return open_history_db(DB, platform::local_app_data_folder()); }

}  // namespace vn::history
