/*
 * Tests the call history store directly, with an explicit HistoryDb slot and an injected tick
 * clock. TempFolder gives each test a folder that is removed afterwards. OtherConnection opens the
 * same SQLite file separately to inspect it or write rows past the store's checks. The History
 * fixture opens the database in SetUp and logs each call at the time held in now.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "history/call_log.hpp"
#include "history/history_db.hpp"
#include "platform/clock.hpp"
#include "platform/known_folders.hpp"

namespace vn::history {
namespace {

namespace fs = std::filesystem;

// Ten million ticks per second makes each tick 100 nanoseconds.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// Converts Unix seconds to ticks by adding the epoch offset, e.g. ticks_at(2) is kUnixEpochTicks
// plus 20,000,000.
std::uint64_t ticks_at(std::int64_t unix_seconds) {
  return platform::kUnixEpochTicks + static_cast<std::uint64_t>(unix_seconds) * kTicksPerSecond;
}

// A fresh folder for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vn-history-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Another program's connection to the same file.
class OtherConnection {
 public:
  explicit OtherConnection(const fs::path& file) { sqlite3_open(file.c_str(), &db_); }
  ~OtherConnection() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    // ASSERT_EQ can be used here because the helper returns void; on failure SQLite's message is
    // printed.
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  }
  std::string scalar_text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    std::string out;
    // Gives an empty string when there is no row or the first column is NULL.
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// An opened history in a temporary folder, with a clock the test sets.
class History : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(open_history_db(slot, folder.path()).ok()); }

  fs::path file() const { return folder.path() / "varnok-phone" / "history.db"; }

  base::Result<void> log(const std::string& remote, std::int64_t duration, const std::string& direction) {
    // The clock lambda reads now when log_call runs, so a test sets each row's time by changing
    // now before logging.
    return log_call(slot, [this] { return now; }, remote, duration, direction);
  }

  std::vector<CallRecord> list() {
    auto rows = list_calls(slot);
    EXPECT_TRUE(rows.ok()) << rows.error();
    // An error counts as a test failure and becomes an empty list, so the caller's size checks
    // then fail too.
    return rows.ok() ? *rows : std::vector<CallRecord>{};
  }

  TempFolder folder;
  HistoryDb slot;
  std::uint64_t now = ticks_at(1'700'000'000);
};

TEST(HistoryPlatform, LocalDataFolderFollowsTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    const char* data_home;  // null: unset
    const char* home;
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {"data home wins", "/data/home", "/home/u", fs::path("/data/home")},
      {"no data home", nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {"relative data home is ignored", "rel/dir", "/home/u", fs::path("/home/u/.local/share")},
      {"empty data home is ignored", "", "/home/u", fs::path("/home/u/.local/share")},
      {"neither", nullptr, nullptr, std::nullopt},
      {"relative home", nullptr, "home/u", std::nullopt},
  };
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    // Only a non-empty absolute XDG_DATA_HOME is used; otherwise HOME/.local/share, and with no
    // absolute HOME there is no folder.
    c.data_home ? setenv("XDG_DATA_HOME", c.data_home, 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(platform::local_app_data_folder(), c.folder) << c.name;
  }
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

TEST(HistoryPlatform, ClockCountsFrom1601) {
  // std::time may read a coarse clock that lags the precise one by a tick: take the bounds from
  // the precise system clock too.
  const auto seconds_now = [] {
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  const std::time_t before = seconds_now();
  const std::uint64_t ticks = platform::system_time_ticks();
  const std::time_t after = seconds_now();
  // Subtracting the epoch offset and dividing by ten million gives whole Unix seconds, which must
  // fall between the two bounds.
  const auto unix_seconds = static_cast<std::time_t>((ticks - platform::kUnixEpochTicks) / kTicksPerSecond);
  EXPECT_GE(unix_seconds, before);
  EXPECT_LE(unix_seconds, after);
}

TEST(HistoryOpen, CreatingStatementIsExactAndCreatesTheTable) {
  // Fixing the statement's length means any change to its text, even in white space, shows up
  // here.
  EXPECT_EQ(std::strlen(CREATE_CALLS_SQL), 279u);
  TempFolder folder;
  HistoryDb slot;
  // Neither the base folder nor its parents exist yet; opening creates them along with the app
  // subfolder.
  const fs::path base = folder.path() / "missing" / "parents";
  ASSERT_TRUE(open_history_db(slot, base).ok());
  const fs::path file = base / "varnok-phone" / "history.db";
  ASSERT_TRUE(fs::is_regular_file(file));
  OtherConnection other(file);
  EXPECT_EQ(other.scalar_text("SELECT sql FROM sqlite_master WHERE name = 'calls'"),
            "CREATE TABLE calls (\n"
            "            id        INTEGER PRIMARY KEY AUTOINCREMENT,\n"
            "            remote    TEXT NOT NULL,\n"
            "            direction TEXT NOT NULL,\n"
            "            duration  INTEGER NOT NULL DEFAULT 0,\n"
            "            timestamp INTEGER NOT NULL\n"
            "        )");
}

// No local data folder is a start-up error: nothing is made in the current directory instead.
TEST(HistoryOpen, WithoutKnownFolderTheOpenFails) {
  TempFolder folder;
  const fs::path before = fs::current_path();
  // The working directory is an empty folder, so any file created there would fail the emptiness
  // check; it is restored before the assertions, because a failing ASSERT returns early.
  fs::current_path(folder.path());
  HistoryDb slot;
  const auto opened = open_history_db(slot, std::nullopt);
  fs::current_path(before);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "the user's local application-data folder is unknown");
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(HistoryOpen, FailuresGiveTheirTexts) {
  TempFolder folder;
  const fs::path root = folder.path();
  // A plain file where a folder is needed makes folder creation fail with the OS error text.
  std::ofstream(root / "plain-file") << "x";
  fs::create_directories(root / "db-is-folder" / "varnok-phone" / "history.db");
  fs::create_directories(root / "not-a-db" / "varnok-phone");
  // Four kilobytes of 'z' have no SQLite header, so the first statement fails with "file is not a
  // database".
  std::ofstream(root / "not-a-db" / "varnok-phone" / "history.db") << std::string(4096, 'z');

  struct Case {
    const char* name;
    fs::path base;
    std::string error;
  };
  // In the path case, the expected message shows the invalid byte as U+FFFD.
  const Case cases[] = {
      {"folder cannot be created", root / "plain-file", "Not a directory (os error 20)"},
      {"path not Unicode", root / "bad\xFF", "Invalid path: " + (root / "bad\xEF\xBF\xBD/varnok-phone/history.db").string()},
      {"file cannot be opened", root / "db-is-folder",
       "unable to open database file: " + (root / "db-is-folder/varnok-phone/history.db").string()},
      {"creating statement fails", root / "not-a-db", "file is not a database"},
  };
  for (const auto& c : cases) {
    HistoryDb slot;
    const auto opened = open_history_db(slot, c.base);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
    // After a failed open the slot stays unset, so logging answers "DB not init".
    EXPECT_EQ(log_call(slot, [] { return ticks_at(0); }, "a", 1, "in").error(), "DB not init") << c.name;
  }
}

TEST_F(History, SecondOpenFailsAndTheFirstConnectionStaysInUse) {
  ASSERT_TRUE(log("sip:first@d", 1, "in").ok());
  TempFolder other_base;
  const auto again = open_history_db(slot, other_base.path());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "DB already initialized");
  ASSERT_TRUE(log("sip:second@d", 2, "out").ok());

  OtherConnection first(file());
  EXPECT_EQ(first.scalar_text("SELECT count(*) FROM calls"), "2");
  // A count of 0 needs a calls table, so the refused open still created the file and table in the
  // other folder.
  OtherConnection second(other_base.path() / "varnok-phone" / "history.db");
  EXPECT_EQ(second.scalar_text("SELECT count(*) FROM calls"), "0");
}

TEST(HistoryOpen, ExistingCallsTableIsLeftAsItIs) {
  TempFolder folder;
  const fs::path file = folder.path() / "varnok-phone" / "history.db";
  fs::create_directories(file.parent_path());
  {
    OtherConnection other(file);
    // An existing calls table with other columns must stay untouched after opening, and later
    // queries then fail on its columns.
    other.exec("CREATE TABLE calls (who TEXT, secs REAL)");
  }
  HistoryDb slot;
  ASSERT_TRUE(open_history_db(slot, folder.path()).ok());
  OtherConnection other(file);
  EXPECT_EQ(other.scalar_text("SELECT sql FROM sqlite_master WHERE name = 'calls'"),
            "CREATE TABLE calls (who TEXT, secs REAL)");

  const auto listed = list_calls(slot);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(),
            "no such column: id in SELECT id, remote, direction, duration, timestamp FROM calls "
            "ORDER BY timestamp DESC LIMIT 100 at offset 7");
  const auto logged = log_call(slot, [] { return ticks_at(5); }, "a", 1, "in");
  ASSERT_FALSE(logged.ok());
  // SQLite gives no position for this one.
  EXPECT_EQ(logged.error(), "table calls has no column named remote");
}

TEST(HistoryUnset, CommandsAnswerDbNotInit) {
  HistoryDb slot;
  // A slot that was never opened refuses both writing and listing.
  EXPECT_EQ(log_call(slot, [] { return ticks_at(0); }, "a", 1, "in").error(), "DB not init");
  EXPECT_EQ(list_calls(slot).error(), "DB not init");
}

TEST_F(History, EmptyTableListsNothing) {
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(to_json(list()).dump(), "[]");
}

TEST_F(History, ValuesAreStoredAndListedExactly) {
  struct Case {
    std::string remote;
    std::int64_t duration;
    std::string direction;
  };
  const Case cases[] = {
      {"sip:201@sip.example", 42, "out"},
      {"", -5, ""},
      {"0049 30 1234", std::numeric_limits<std::int64_t>::min(), "incoming"},
      {"sip:\xC3\xBC@d'); DROP TABLE calls;--", std::numeric_limits<std::int64_t>::max(), "in"},
  };
  // Each case is logged one second after the one before, so the listing runs in reverse case order
  // and the ids count up from 1.
  std::int64_t second = 1'700'000'000;
  for (const auto& c : cases) {
    now = ticks_at(++second);
    ASSERT_TRUE(log(c.remote, c.duration, c.direction).ok()) << c.remote;
  }
  const auto rows = list();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Case& c = cases[std::size(cases) - 1 - i];  // newest first
    EXPECT_EQ(rows[i].remote, c.remote);
    EXPECT_EQ(rows[i].duration, c.duration);
    EXPECT_EQ(rows[i].direction, c.direction);
    // Row i has the last time minus i, e.g. row 0 is 1,700,000,004 and row 3 is 1,700,000,001.
    EXPECT_EQ(rows[i].timestamp, second - static_cast<std::int64_t>(i));
    EXPECT_EQ(rows[i].id, static_cast<std::int64_t>(std::size(cases) - i));
  }
  // rows[2] is the second case, logged at 1,700,000,002 with id 2; empty texts and a negative
  // duration come back unchanged.
  EXPECT_EQ(to_json(rows[2]).dump(),
            R"({"id":2,"remote":"","direction":"","duration":-5,"timestamp":1700000002})");
}

TEST_F(History, ListHoldsTheHundredNewestNewestFirst) {
  // Written out of time order, so the order comes from the sort and not from the row keys.
  for (int i = 0; i < 150; ++i) {
    // Since 37 and 150 share no factor, (i*37)%150 takes each value 0 to 149 once, giving 150
    // distinct times from 1000 to 1149 out of order; the newest hundred are 1149 down to 1050.
    now = ticks_at(1'000 + (i * 37) % 150);
    ASSERT_TRUE(log("r" + std::to_string(i), i, "out").ok());
  }
  const auto rows = list();
  ASSERT_EQ(rows.size(), 100u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].timestamp, 1'149 - static_cast<std::int64_t>(i));
}

TEST_F(History, TimestampIsWholeUnixSecondsAndNotBefore1970) {
  struct Case {
    std::uint64_t ticks;
    std::int64_t timestamp;  // -1: refused
  };
  const Case cases[] = {
      {platform::kUnixEpochTicks, 0},
      {platform::kUnixEpochTicks + kTicksPerSecond - 1, 0},
      {platform::kUnixEpochTicks + 2 * kTicksPerSecond + 1, 2},
      {platform::kUnixEpochTicks - 1, -1},
      {0, -1},
  };
  // Ticks below the epoch offset are refused; the rest are cut down to whole seconds, so one tick
  // short of a second stores 0 and two seconds plus one tick stores 2.
  for (const auto& c : cases) {
    now = c.ticks;
    const auto logged = log("sip:x@d", 0, "in");
    if (c.timestamp < 0) {
      ASSERT_FALSE(logged.ok());
      EXPECT_EQ(logged.error(), "second time provided was later than self");
    } else {
      ASSERT_TRUE(logged.ok()) << logged.error();
    }
  }
  const auto rows = list();
  ASSERT_EQ(rows.size(), 3u) << "refused calls write nothing";
  EXPECT_EQ(rows[0].timestamp, 2);
  EXPECT_EQ(rows[1].timestamp, 0);
  EXPECT_EQ(rows[2].timestamp, 0);
}

TEST_F(History, TwoCallsInTheSameSecondAreBothListed) {
  // Starting one tick into the second and adding half a second keeps both calls within one second,
  // so their timestamps are equal and both rows remain.
  now = ticks_at(1'700'000'000) + 1;
  ASSERT_TRUE(log("a", 1, "in").ok());
  now += kTicksPerSecond / 2;
  ASSERT_TRUE(log("b", 2, "out").ok());
  const auto rows = list();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].timestamp, rows[1].timestamp);
  EXPECT_NE(rows[0].remote, rows[1].remote);
}

TEST_F(History, RowsWithWrongColumnTypesAreLeftOutAndStillCount) {
  {
    OtherConnection other(file());
    // These rows are written straight through SQL, holding values of the wrong type or blob and
    // malformed text where the store expects integers and text.
    other.exec(
        "INSERT INTO calls (remote, direction, duration, timestamp) VALUES"
        " ('good-1', 'in', 1, 1010),"
        " ('text-duration', 'in', 'five', 1020),"
        " ('real-duration', 'in', 2.5, 1021),"
        " (x'00ff', 'in', 3, 1022),"
        " (CAST(x'61ff' AS TEXT), 'in', 3, 1023),"
        " ('bad-direction', x'01', 3, 1024),"
        " ('text-timestamp', 'in', 3, 'late'),"
        " ('good-2', 'out', 4, 1030)");
  }
  auto rows = list();
  // Only good-1 and good-2 are read back; the six bad rows are skipped.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].remote, "good-2");
  EXPECT_EQ(rows[1].remote, "good-1");

  // With 98 older rows the table holds 100 good rows, but the six bad ones take six places of
  // the 100, and no older row moves up into them.
  for (int i = 1; i <= 98; ++i) {
    now = ticks_at(i);
    ASSERT_TRUE(log("old", 0, "in").ok());
  }
  rows = list();
  // The query fetches 106 rows' newest 100: the six bad rows, good-2, good-1 and old rows 98 down
  // to 7; dropping the six leaves 94 ending at 7.
  ASSERT_EQ(rows.size(), 94u);
  EXPECT_EQ(rows.back().timestamp, 7);
}

TEST_F(History, MutexIsReleasedOnEveryPath) {
  // A zero clock is refused and a throwing clock propagates out of log_call; the next log still
  // succeeds, so neither path left the slot blocked.
  now = 0;
  ASSERT_FALSE(log("a", 1, "in").ok());
  EXPECT_THROW(log_call(slot, []() -> std::uint64_t { throw std::runtime_error("clock"); }, "a", 1, "in"),
               std::runtime_error);
  now = ticks_at(1);
  EXPECT_TRUE(log("a", 1, "in").ok());
  EXPECT_EQ(list().size(), 1u);
}

}  // namespace
}  // namespace vn::history
