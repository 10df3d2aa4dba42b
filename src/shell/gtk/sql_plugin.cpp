#include "shell/gtk/sql_plugin.hpp"

#include <cctype>
#include <limits>
#include <system_error>

namespace vn::shell::gtk {

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

bool only_space(const char* text) {
  for (; text && *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

bool within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p)
    if (p == path.end() || *f != *p) return false;
  return p != path.end();
}

base::Result<void> bind(sqlite3_stmt* stmt, int index, const base::Json& value) {
  int rc = SQLITE_OK;
  if (value.is_null()) {
    rc = sqlite3_bind_null(stmt, index);
  } else if (value.is_boolean()) {
    rc = sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
  } else if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    rc = u <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())
             ? sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u))
             : sqlite3_bind_double(stmt, index, static_cast<double>(u));
  } else if (value.is_number_integer()) {
    rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    rc = sqlite3_bind_double(stmt, index, value.get<double>());
  } else {
    const std::string text =
        value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
    rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return base::fail(sqlite3_errstr(rc));
  return {};
}

base::Json column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      base::Json bytes = base::Json::array();
      for (std::size_t k = 0; k < size; ++k) bytes.push_back(data[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

// Select only reads the database it was given: anything else (writes, ATTACH of another file,
// VACUUM INTO, pragmas) is refused when the statement is compiled, so select can never do what
// the refused execute would.
int read_only(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

}  // namespace

SqlPlugin::SqlPlugin(base::Result<std::filesystem::path> data_folder) : data_folder_(std::move(data_folder)) {}

base::Result<std::filesystem::path> SqlPlugin::confine(const std::string& db) const {
  const std::filesystem::path relative(db);
  if (db.empty() || db.find('\0') != std::string::npos) return base::fail("invalid database path");
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    return base::fail("database path must be relative to the application's data folder");
  for (const auto& part : relative)
    if (part == "..") return base::fail("database path must stay inside the application's data folder");

  if (!data_folder_) return base::fail(data_folder_.error());

  // Links inside the folder must not lead out of it either.
  std::error_code ec;
  const auto folder = std::filesystem::weakly_canonical(*data_folder_, ec);
  if (ec) return base::fail("application data folder unavailable: " + ec.message());
  const auto target = std::filesystem::weakly_canonical(folder / relative, ec);
  if (ec) return base::fail("invalid database path: " + ec.message());
  if (!within(folder, target)) return base::fail("database path must stay inside the application's data folder");
  return target;
}

base::Result<base::Json> SqlPlugin::load(const std::string& db) {
  if (open_.contains(db)) return base::Json(db);
  auto path = confine(db);
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return base::fail("unable to create the database folder: " + ec.message());

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, CloseDb> conn(raw);
  if (rc != SQLITE_OK) return base::fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_set_authorizer(raw, read_only, nullptr);
  open_.emplace(db, std::move(conn));
  return base::Json(db);
}

base::Result<base::Json> SqlPlugin::select(const std::string& db, const std::string& query,
                                           const base::Json& values) {
  const auto it = open_.find(db);
  if (it == open_.end()) return base::fail("database " + db + " not loaded");
  if (!values.is_array()) return base::fail("values must be an array");

  sqlite3* conn = it->second.get();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int prepared = sqlite3_prepare_v3(conn, query.c_str(), static_cast<int>(query.size()), 0, &raw, &tail);
  Statement stmt(raw);
  if (prepared == SQLITE_AUTH) return base::fail("select runs only statements that read");
  if (prepared != SQLITE_OK) return base::fail(sqlite3_errmsg(conn));
  if (!stmt) return base::fail("empty statement");
  if (!only_space(tail)) return base::fail("select takes exactly one statement");

  const int params = sqlite3_bind_parameter_count(stmt.get());
  if (static_cast<int>(values.size()) != params)
    return base::fail("the statement has " + std::to_string(params) + " parameters but " +
                      std::to_string(values.size()) + " values were given");
  for (int i = 0; i < params; ++i)
    if (auto bound = bind(stmt.get(), i + 1, values[static_cast<std::size_t>(i)]); !bound)
      return std::move(bound).take_error();

  base::Json rows = base::Json::array();
  const int columns = sqlite3_column_count(stmt.get());
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return base::fail(sqlite3_errmsg(conn));
    base::Json row = base::Json::object();
    for (int c = 0; c < columns; ++c) row[sqlite3_column_name(stmt.get(), c)] = column(stmt.get(), c);
    rows.push_back(std::move(row));
  }
  return rows;
}

base::Result<base::Json> SqlPlugin::close(const std::optional<std::string>& db) {
  if (!db) {
    const bool any = !open_.empty();
    open_.clear();
    return base::Json(any);
  }
  return base::Json(open_.erase(*db) > 0);
}

}  // namespace vn::shell::gtk
