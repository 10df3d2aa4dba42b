// The history while another program holds a lock on its file past the busy timeout.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "history/call_log.hpp"
#include "history/history_db.hpp"
#include "platform/clock.hpp"

namespace vn::history {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary base folder holding a history with one logged call,
// "sip:before@d". It also gets a second raw SQLite connection to the same file, which plays the
// other program holding the lock.
class HistoryLocking : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vn-history-lock-XXXXXX").string();
    // mkdtemp fills in the X's in place, which is why the pattern is passed through a writable
    // data() buffer.
    base_ = mkdtemp(pattern.data());
    ASSERT_TRUE(open_history_db(slot, base_).ok());
    ASSERT_TRUE(log("sip:before@d").ok());
    // The raw connection opens the file the history uses under the base folder. No busy timeout is
    // set on it, so only the history's side waits on a lock.
    ASSERT_EQ(sqlite3_open((base_ / "varnok-phone" / "history.db").c_str(), &other_), SQLITE_OK);
  }
  void TearDown() override {
    // Closing the raw connection ends any transaction it still holds before the folder goes.
    sqlite3_close(other_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(base_, ec);
  }

  base::Result<void> log(const std::string& remote) {
    return log_call(slot, platform::system_time_ticks, remote, 1, "out");
  }
  void other_exec(const char* sql) { ASSERT_EQ(sqlite3_exec(other_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

  HistoryDb slot;
  sqlite3* other_ = nullptr;

 private:
  fs::path base_;
};

TEST_F(HistoryLocking, PendingWriteOfAnotherConnectionLetsListingReadButLoggingFails) {
  // The insert stays uncommitted, so a reader still sees only the committed "before" row.
  other_exec("BEGIN IMMEDIATE; INSERT INTO calls (remote, direction, duration, timestamp) VALUES ('x', 'in', 0, 0)");
  const auto listed = list_calls(slot);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].remote, "sip:before@d");

  const auto logged = log("sip:during@d");
  ASSERT_FALSE(logged.ok());
  // The expected text is SQLite's own message for SQLITE_BUSY, reported once the history gives up
  // waiting.
  EXPECT_EQ(logged.error(), "database is locked");

  other_exec("ROLLBACK");
  ASSERT_TRUE(log("sip:after@d").ok());
  // Only "before" and "after" are present, so the refused call left no partial row.
  EXPECT_EQ(list_calls(slot)->size(), 2u) << "the refused call wrote nothing";
}

TEST_F(HistoryLocking, ExclusiveLockEndsTheListingWithoutAnError) {
  other_exec("BEGIN EXCLUSIVE");
  const auto listed = list_calls(slot);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Under the exclusive lock, the listing is expected to report success with no rows rather than
  // an error.
  EXPECT_TRUE(listed->empty());

  const auto logged = log("sip:during@d");
  ASSERT_FALSE(logged.ok());
  EXPECT_EQ(logged.error(), "database is locked");

  other_exec("COMMIT");
  EXPECT_EQ(list_calls(slot)->size(), 1u);
}

}  // namespace
}  // namespace vn::history
