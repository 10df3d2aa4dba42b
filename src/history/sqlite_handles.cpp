/*
 * Prepares SQLite statements into owning handles, turning a failed prepare into SQLite's message
 * plus, where known, the SQL and the error's offset.
 */
#include "history/sqlite_handles.hpp"

namespace vn::history {

std::string sqlite_error_text(sqlite3* db, int rc, std::string_view sql) {
  std::string text = sqlite3_errmsg(db);
  const int offset = sqlite3_error_offset(db);
  // Masking keeps the primary code of an extended result; a negative offset means SQLite knows no
  // position.
  if ((rc & 0xFF) == SQLITE_ERROR && offset >= 0)
    text += " in " + std::string(sql) + " at offset " + std::to_string(offset);
  return text;
}

base::Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return base::fail(sqlite_error_text(db, rc, sql));
  return stmt;
}

}  // namespace vn::history
