#pragma once
// Owning handles of an SQLite connection and statement, and SQLite's error texts.

#include <memory>
#include <string>
#include <string_view>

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

}  // namespace vn::history
