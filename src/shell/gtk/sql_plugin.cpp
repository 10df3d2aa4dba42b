/*
 * Backs the SQL plug-in: load checks a name against the data folder through confine, opens the
 * file and locks the connection down with configuration, an authorizer and a progress handler.
 * select hands the query to the single worker thread, where run_select compiles it, refuses
 * anything that is not one read-only statement, binds the JSON values and turns the rows into JSON
 * objects. Each open connection lives in open_ under its name as a shared pointer, so a select
 * already queued keeps its connection alive after close drops it. The authorizer and progress
 * handler share state with run_select through the Connection's refused_function and deadline,
 * which its mutex holds for one select at a time.
 */
#include "shell/gtk/sql_plugin.hpp"

#include <cctype>
#include <limits>
#include <string_view>
#include <system_error>

#include <asio/post.hpp>

#include "base/clipped_text.hpp"

namespace vn::shell::gtk {

namespace {

// Lets Statement finalize a prepared statement on every return path of run_select, each early
// failure included.
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// True when the text holds only whitespace, and also for a null pointer or an empty text, so a
// missing or blank tail after the one statement counts as nothing left over.
bool only_space(const char* text) {
  for (; text && *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

// True only when path starts with every component of folder and has at least one more, so the
// folder itself is not inside it; for folder /a/b, /a/b/c.db passes while /a/b and /a/bc/x fail,
// since components compare whole and not as text prefixes.
bool within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p)
    if (p == path.end() || *f != *p) return false;
  return p != path.end();
}

// Binds one JSON value to the 1-based parameter index; an unsigned number above the largest signed
// 64-bit integer, such as 2^64-1, goes in as a double and loses precision. Objects and arrays are
// bound as their compact JSON text, with invalid UTF-8 replaced rather than thrown on.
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
  } else if (value.is_binary()) {
    return base::fail("values must not hold texts with lone surrogates");
  } else {
    const std::string text =
        value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, base::Json::error_handler_t::replace);
    // SQLITE_TRANSIENT makes the library copy the bytes, which is needed because text is a local
    // that ends with this branch.
    rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return base::fail(sqlite3_errstr(rc));
  return {};
}

// Converts column i of the current row by its stored type: integers and floats as numbers, text as
// a string, a blob as an array of byte values such as [1, 255], and NULL or any other type as
// null.
base::Json column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // Reading the byte count after the text pointer gives that text's length, and the explicit
      // length keeps embedded zero bytes.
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

// Functions a page has no use for that reach into the library: extension loading and the
// full-text tokenizer registry (which hands out, and takes, code addresses).
bool refused_function(std::string_view name) {
  // The name is lowered letter by letter and compared to these lower-case entries, so
  // LOAD_Extension is refused as well; entries of another length are skipped before any letter is
  // compared.
  static constexpr std::string_view kRefused[] = {"load_extension", "fts3_tokenizer", "fts3_tokenizer_internal_test"};
  for (const auto refused : kRefused) {
    if (refused.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == refused[i];
    if (same) return true;
  }
  return false;
}

// What a value adds to the result's size.
std::size_t value_size(sqlite3_stmt* stmt, int i) {
  // Texts and blobs count by their byte length and every other value, NULL included, as 8; a row
  // of a 10-byte text and two integers adds 26.
  const int type = sqlite3_column_type(stmt, i);
  return type == SQLITE_TEXT || type == SQLITE_BLOB ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) : 8;
}

// Renders the time limit for the timeout error, for example "5 seconds".
std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + " seconds"; }

}  // namespace

// The folder's error, if any, is kept and only returned by confine when a database is loaded, so
// an unknown folder does not stop the plug-in from being built.
SqlPlugin::SqlPlugin(base::Result<std::filesystem::path> data_folder) : data_folder_(std::move(data_folder)) {}

// Checks the name as text first (not empty, no zero byte, no root, no ".." part), then resolves
// folder and target through weakly_canonical so existing symbolic links are followed before within
// compares them; "logs/calls.db" passes, "../x.db" fails before the file system is touched.
base::Result<std::filesystem::path> SqlPlugin::confine(const std::string& db) const {
  const std::filesystem::path relative(db);
  if (db.empty() || db.find('\0') != std::string::npos) return base::fail("invalid database path");
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    return base::fail("database path must be relative to the application's data folder");
  for (const auto& part : relative)
    if (part == "..") return base::fail("database path must stay inside the application's data folder");

  // Reached only for a well-formed name, so a bad name reports its own error even when the folder
  // is unknown.
  if (!data_folder_) return base::fail(data_folder_.error());

  // Links inside the folder must not lead out of it either.
  std::error_code ec;
  const auto folder = std::filesystem::weakly_canonical(*data_folder_, ec);
  if (ec) return base::fail("application data folder unavailable: " + ec.message());
  const auto target = std::filesystem::weakly_canonical(folder / relative, ec);
  if (ec) return base::fail("invalid database path: " + ec.message());
  // A name such as "." resolves to the folder itself and is refused here too, because within
  // demands at least one component more.
  if (!within(folder, target)) return base::fail("database path must stay inside the application's data folder");
  return target;
}

base::Result<base::Json> SqlPlugin::load(const std::string& db) {
  // A name already open resolves at once with the same name; the file is neither checked nor
  // opened again.
  if (open_.contains(db)) return base::Json(db);
  auto path = confine(db);
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  // Missing parent folders are created, so a name like "a/b/c.db" works on its first load.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return base::fail("unable to create the database folder: " + ec.message());

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is wrapped before the result is checked, so a failed open that still allocated a
  // handle gets it closed when connection goes out of scope on the error return.
  auto connection = std::make_shared<Connection>(raw);
  if (rc != SQLITE_OK) return base::fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  // Nothing of the library beyond plain reading: no extensions, no tokenizer addresses, no
  // schema that runs functions behind the reader's back, and no value beyond the result limit.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Caps any single text or blob at the result limit, so one value cannot grow past what a select
  // may return.
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, static_cast<int>(kResultLimit));
  // Both callbacks get the Connection's address, which stays valid as long as the handle, since
  // the same Connection closes it in its destructor.
  sqlite3_set_authorizer(raw, authorize, connection.get());
  // Polled every 1000 virtual machine instructions, the handler interrupts the statement once the
  // deadline set by run_select has passed.
  sqlite3_progress_handler(raw, 1000, progress, connection.get());
  open_.emplace(db, std::move(connection));
  return base::Json(db);
}

// Select only reads the database it was given: anything else (writes, ATTACH of another file,
// VACUUM INTO, pragmas) is refused when the statement is compiled, so select can never do what
// the refused execute would; so are the refused functions, by name.
int SqlPlugin::authorize(void* self, int action, const char*, const char* arg2, const char*, const char*) {
  // Called while a statement compiles; a deny makes prepare fail with SQLITE_AUTH. For
  // SQLITE_FUNCTION arg2 is the function name, saved so run_select can name it in its error.
  auto* c = static_cast<Connection*>(self);
  switch (action) {
    case SQLITE_FUNCTION:
      if (arg2 && refused_function(arg2)) {
        c->refused_function = arg2;
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    // Table reads, SELECT and recursive common table expressions are the only actions let through;
    // every other action code is denied.
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

// Stops a statement that runs past its deadline.
int SqlPlugin::progress(void* self) {
  // A non-zero return stops the running step with SQLITE_INTERRUPT, which run_select reports as a
  // timeout.
  return std::chrono::steady_clock::now() > static_cast<Connection*>(self)->deadline ? 1 : 0;
}

void SqlPlugin::select(const std::string& db, std::string query, base::Json values, Done done) {
  const auto it = open_.find(db);
  // These checks run on the calling thread, so an unknown name or a non-array value reaches done
  // right away, on that thread, before anything is queued.
  if (it == open_.end()) return done(base::fail("database " + base::clipped(db) + " not loaded"));
  if (!values.is_array()) return done(base::fail("values must be an array"));
  // The lambda holds its own shared pointer, so close may erase the entry from open_ meanwhile
  // without ending the handle; the pool has one thread, so selects run in the order they were
  // posted.
  asio::post(worker_, [connection = it->second, query = std::move(query), values = std::move(values),
                       done = std::move(done)] {
    std::lock_guard lock(connection->mutex);
    done(run_select(*connection, query, values));
  });
}

base::Result<base::Json> SqlPlugin::run_select(Connection& c, const std::string& query, const base::Json& values) {
  sqlite3* conn = c.db;
  // Both fields are reset first because they still hold the previous select's values on the same
  // connection.
  c.refused_function.clear();
  c.deadline = std::chrono::steady_clock::now() + kTimeLimit;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int prepared = sqlite3_prepare_v3(conn, query.c_str(), static_cast<int>(query.size()), 0, &raw, &tail);
  Statement stmt(raw);
  // A refused function is checked before SQLITE_AUTH so the error names it, for example "select
  // may not call the function load_extension", instead of the generic refusal.
  if (prepared != SQLITE_OK && !c.refused_function.empty())
    return base::fail("select may not call the function " + c.refused_function);
  if (prepared == SQLITE_AUTH) return base::fail("select runs only statements that read");
  if (prepared != SQLITE_OK) return base::fail(sqlite3_errmsg(conn));
  // A text of only whitespace or comments compiles to no statement: SQLITE_OK with a null handle.
  if (!stmt) return base::fail("empty statement");
  // tail points just past the first statement; "SELECT 1; SELECT 2" leaves " SELECT 2" and fails,
  // while "SELECT 1; " leaves only a space and passes.
  if (!only_space(tail)) return base::fail("select takes exactly one statement");
  // VACUUM and its like pass the compile-time check (they ask for nothing there) but write.
  if (!sqlite3_stmt_readonly(stmt.get())) return base::fail("select runs only statements that read");

  const int params = sqlite3_bind_parameter_count(stmt.get());
  // The count must match exactly: missing values are not bound as NULL and extra ones are not
  // ignored; the count is the largest parameter index, so "?3" alone needs three values.
  if (static_cast<int>(values.size()) != params)
    return base::fail("the statement has " + std::to_string(params) + " parameters but " +
                      std::to_string(values.size()) + " values were given");
  for (int i = 0; i < params; ++i)
    if (auto bound = bind(stmt.get(), i + 1, values[static_cast<std::size_t>(i)]); !bound)
      return std::move(bound).take_error();

  base::Json rows = base::Json::array();
  const int columns = sqlite3_column_count(stmt.get());
  // size adds up over all rows so far, so the limit bounds the whole result; crossing it fails the
  // select and returns no rows at all.
  std::size_t size = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_INTERRUPT) return base::fail("select ran longer than " + seconds_text(kTimeLimit) + " and was stopped");
    if (rc != SQLITE_ROW) return base::fail(sqlite3_errmsg(conn));
    // Sizes are added before the row is built, so the row that crosses the limit is never
    // converted.
    for (int col = 0; col < columns; ++col) size += value_size(stmt.get(), col);
    if (size > kResultLimit)
      return base::fail("the result of select is larger than " + std::to_string(kResultLimit) + " bytes");
    base::Json row = base::Json::object();
    // Rows are keyed by column name, so two columns with the same name keep only the later one's
    // value.
    for (int col = 0; col < columns; ++col) row[sqlite3_column_name(stmt.get(), col)] = column(stmt.get(), col);
    rows.push_back(std::move(row));
  }
  return rows;
}

base::Result<base::Json> SqlPlugin::close(const std::optional<std::string>& db) {
  // With no name every connection is dropped and the result says whether any was open; a
  // connection a queued select still holds closes once that select is done.
  if (!db) {
    const bool any = !open_.empty();
    open_.clear();
    return base::Json(any);
  }
  return base::Json(open_.erase(*db) > 0);
}

}  // namespace vn::shell::gtk
