#pragma once
// The SQL plug-in's page-side operations: load a database file of the application's data folder,
// run a read-only statement with bound values, close. Executing statements is never offered to
// the page (the permission check refuses it before anything here runs).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::shell::gtk {

class SqlPlugin {
 public:
  // `data_folder` holds the folder or the error to give when it is unknown.
  explicit SqlPlugin(base::Result<std::filesystem::path> data_folder);

  // Opens (creating it if needed) the database at `db`, a path relative to the data folder;
  // resolves with `db`, the name the other operations take.
  base::Result<base::Json> load(const std::string& db);
  // Runs one read-only statement with `values` bound to its parameters in order; resolves with
  // one object per row, keyed by column name.
  base::Result<base::Json> select(const std::string& db, const std::string& query, const base::Json& values);
  // Closes one database, or every one when `db` is empty; resolves with whether any was open.
  base::Result<base::Json> close(const std::optional<std::string>& db);

  // The file a `db` name stands for, or the error when it would leave the data folder.
  base::Result<std::filesystem::path> confine(const std::string& db) const;

 private:
  struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  base::Result<std::filesystem::path> data_folder_;
  std::map<std::string, std::unique_ptr<sqlite3, CloseDb>> open_;
};

}  // namespace vn::shell::gtk
