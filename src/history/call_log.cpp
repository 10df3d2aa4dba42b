/*
 * Stores finished calls in the `calls` table and reads the newest back as CallRecord JSON.
 * log_call and list_calls each hold the HistoryDb mutex through an Access for their whole run.
 * Both fail with "DB not init" until the open has set the connection, and both prepare their
 * statement anew on each call. The two commands bind these functions to DB, and log_call also to
 * the system clock.
 */
#include "history/call_log.hpp"

#include <optional>

#include "base/utf.hpp"
#include "platform/clock.hpp"

namespace vn::history {

base::Json to_json(const CallRecord& r) {
  return base::Json{{"id", r.id},
                    {"remote", r.remote},
                    {"direction", r.direction},
                    {"duration", r.duration},
                    {"timestamp", r.timestamp}};
}

base::Json to_json(const std::vector<CallRecord>& records) {
  base::Json list = base::Json::array();
  for (const auto& r : records) list.push_back(to_json(r));
  return list;
}

namespace {

// Numbered parameters ?1 to ?4 are bound in log_call; the id comes from the table's AUTOINCREMENT.
constexpr std::string_view kInsert =
    "INSERT INTO calls (remote, direction, duration, timestamp) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kSelect =
    "SELECT id, remote, direction, duration, timestamp FROM calls ORDER BY timestamp DESC LIMIT 100";

// Null unless the value is stored as an integer, so a NULL, REAL or TEXT value is never converted
// silently.
std::optional<std::int64_t> integer_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt, column);
}

// The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept. The text is refused
// when utf8_lossy would change it.
std::optional<std::string> text_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  std::string text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  if (base::utf8_lossy(text) != text) return std::nullopt;
  return text;
}

// Columns are read in kSelect's order; a single wrong-typed column drops the whole row.
std::optional<CallRecord> read_row(sqlite3_stmt* stmt) {
  auto id = integer_column(stmt, 0);
  if (!id) return std::nullopt;
  auto remote = text_column(stmt, 1);
  if (!remote) return std::nullopt;
  auto direction = text_column(stmt, 2);
  if (!direction) return std::nullopt;
  auto duration = integer_column(stmt, 3);
  if (!duration) return std::nullopt;
  auto timestamp = integer_column(stmt, 4);
  if (!timestamp) return std::nullopt;
  return CallRecord{*id, std::move(*remote), std::move(*direction), *duration, *timestamp};
}

}  // namespace

base::Result<void> log_call(HistoryDb& slot, const TickClock& clock, const std::string& remote,
                            std::int64_t duration, const std::string& direction) {
  // The Access keeps the mutex until return, so no other use of the connection can interleave with
  // the insert.
  const auto access = slot.access();
  sqlite3* db = access.connection();
  if (db == nullptr) return base::fail("DB not init");

  const std::uint64_t ticks = clock();
  if (ticks < platform::kUnixEpochTicks) return base::fail("second time provided was later than self");
  // Converts 100-ns ticks since 1601 to whole Unix seconds, truncating. For example, ticks =
  // kUnixEpochTicks + 15,000,000 gives timestamp 1.
  const auto timestamp = static_cast<std::int64_t>((ticks - platform::kUnixEpochTicks) / 10'000'000);

  auto stmt = prepare(db, kInsert);
  if (!stmt) return std::move(stmt).take_error();
  sqlite3_stmt* s = stmt->get();
  // SQLITE_STATIC means SQLite does not copy the text, so `remote` and `direction` must stay alive
  // until the step; as caller references, they do.
  int rc = sqlite3_bind_text(s, 1, remote.data(), static_cast<int>(remote.size()), SQLITE_STATIC);
  // Each bind runs only if the previous one succeeded, so the first failing code is the one
  // reported.
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 2, direction.data(), static_cast<int>(direction.size()), SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 3, duration);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 4, timestamp);
  if (rc != SQLITE_OK) return base::fail(sqlite_error_text(db, rc, kInsert));

  rc = sqlite3_step(s);
  // An insert returns no rows; any other code, such as a constraint failure or SQLITE_BUSY after
  // the 5 s busy timeout, is an error.
  if (rc != SQLITE_DONE) return base::fail(sqlite_error_text(db, rc, kInsert));
  sqlite3_reset(s);
  return {};
}

base::Result<std::vector<CallRecord>> list_calls(HistoryDb& slot) {
  const auto access = slot.access();
  sqlite3* db = access.connection();
  if (db == nullptr) return base::fail("DB not init");

  auto stmt = prepare(db, kSelect);
  if (!stmt) return std::move(stmt).take_error();
  std::vector<CallRecord> rows;
  // The loop stops at SQLITE_DONE or at any error code; after an error, the rows read so far are
  // still returned as success.
  while (sqlite3_step(stmt->get()) == SQLITE_ROW) {
    if (auto row = read_row(stmt->get())) rows.push_back(std::move(*row));
  }
  return rows;
}

asio::awaitable<base::Result<base::Json>> cmd_log_call(const std::string& remote, std::int64_t duration,
                                                       const std::string& direction) {
  // On success the page gets a null JSON value.
  auto logged = log_call(DB, platform::system_time_ticks, remote, duration, direction);
  if (!logged) co_return std::move(logged).take_error();
  co_return base::Json();
}

asio::awaitable<base::Result<base::Json>> cmd_get_history() {
  auto rows = list_calls(DB);
  if (!rows) co_return std::move(rows).take_error();
  // Built after list_calls has released the mutex.
  co_return to_json(*rows);
}

}  // namespace vn::history
