/*
 * Runs the history commands through the async runtime against the process-wide database. Before
 * open_history_db, both commands answer "DB not init". After the database is opened under a
 * temporary XDG_DATA_HOME, a logged call is listed back with its fields and a timestamp taken
 * during the call. A second open is refused, and the first database stays in use.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <string>

#include "base/runtime.hpp"
#include "history/call_log.hpp"
#include "history/history_db.hpp"

namespace vn::history {
namespace {

namespace fs = std::filesystem;

// Runs a command body on the runtime and waits for its answer.
base::Result<base::Json> run(asio::awaitable<base::Result<base::Json>> task) {
  // The promise lets the test thread block until the coroutine on the runtime has produced the
  // command's result.
  std::promise<base::Result<base::Json>> answer;
  base::spawn([](asio::awaitable<base::Result<base::Json>> t,
                 std::promise<base::Result<base::Json>>& a) -> asio::awaitable<void> {
    // The promise is held by reference; it outlives the coroutine because run waits on its future
    // before returning.
    a.set_value(co_await std::move(t));
  }(std::move(task), answer));
  return answer.get_future().get();
}

// One test: `DB` is set once per process.
TEST(HistoryCommands, UnsetThenOpenedInTheUsersDataFolder) {
  auto early = run(cmd_get_history());
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "DB not init");
  early = run(cmd_log_call("sip:201@d", 3, "out"));
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "DB not init");

  std::string pattern = (fs::temp_directory_path() / "vn-history-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer that data() gives on a
  // non-const string.
  const fs::path data_home = mkdtemp(pattern.data());
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ASSERT_TRUE(open_history_db().ok());
  EXPECT_TRUE(fs::is_regular_file(data_home / "varnok-phone" / "history.db"));

  // The stored timestamp must lie between the times read just before and just after the call.
  const std::time_t before = std::time(nullptr);
  const auto logged = run(cmd_log_call("sip:201@d", 3, "out"));
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(logged.ok()) << logged.error();
  EXPECT_TRUE(logged->is_null());

  const auto listed = run(cmd_get_history());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  const base::Json& row = (*listed)[0];
  EXPECT_EQ(row["remote"], "sip:201@d");
  EXPECT_EQ(row["direction"], "out");
  EXPECT_EQ(row["duration"], 3);
  EXPECT_GE(row["timestamp"].get<std::int64_t>(), before);
  EXPECT_LE(row["timestamp"].get<std::int64_t>(), after);

  const auto again = open_history_db();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "DB already initialized");
  EXPECT_EQ(run(cmd_get_history())->size(), 1u);

  std::error_code ec;
  fs::remove_all(data_home, ec);
}

}  // namespace
}  // namespace vn::history
