#pragma once
// The SQL plug-in's page-side operations: load a database file of the application's data folder,
// run a read-only statement with bound values, close. Executing statements is never offered to
// the page (the permission check refuses it before anything here runs).
//
// A select runs on the plug-in's own thread, never on the window thread, one after another, with
// a time limit and a bound on the size of its result; functions that reach into the library
// (extension loading, tokenizer addresses) are refused by name.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/thread_pool.hpp>
#include <sqlite3.h>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::shell::gtk {

class SqlPlugin {
 public:
  // `data_folder` holds the folder or the error to give when it is unknown.
  explicit SqlPlugin(base::Result<std::filesystem::path> data_folder);

  // Main thread only, as is close. Opens (creating it if needed) the database at `db`, a path
  // relative to the data folder; resolves with `db`, the name the other operations take.
  base::Result<base::Json> load(const std::string& db);
  // How long a select may run, and how large its result may grow (texts and blobs by their
  // bytes, every other value as 8).
  static constexpr std::chrono::seconds kTimeLimit{5};
  static constexpr std::size_t kResultLimit = 1 << 20;

  using Done = std::function<void(base::Result<base::Json>)>;
  // Runs one read-only statement with `values` bound to its parameters in order, on the plug-in's
  // thread; `done` gets one object per row, keyed by column name, or the error, on that thread.
  void select(const std::string& db, std::string query, base::Json values, Done done);
  // Closes one database, or every one when `db` is empty; resolves with whether any was open.
  base::Result<base::Json> close(const std::optional<std::string>& db);

  // The file a `db` name stands for, or the error when it would leave the data folder.
  base::Result<std::filesystem::path> confine(const std::string& db) const;

 private:
  // One open database; a select that runs keeps it alive after it has been closed.
  struct Connection {
    explicit Connection(sqlite3* db) : db(db) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { sqlite3_close_v2(db); }
    std::mutex mutex;
    sqlite3* db;
    std::string refused_function;  // set by the authorizer while a statement is compiled
    std::chrono::steady_clock::time_point deadline;
  };
  static base::Result<base::Json> run_select(Connection& c, const std::string& query, const base::Json& values);
  static int authorize(void* connection, int action, const char*, const char*, const char*, const char*);
  static int progress(void* connection);

  base::Result<std::filesystem::path> data_folder_;
  std::map<std::string, std::shared_ptr<Connection>> open_;
  asio::thread_pool worker_{1};
};

}  // namespace vn::shell::gtk
