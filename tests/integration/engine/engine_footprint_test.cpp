// What the running engine leaves open, on disk and in memory: no listening socket, no database of
// its own, no record of the calls made.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/commands.hpp"
#include "engine_harness.hpp"

namespace vn::engine::testing {
namespace {

// The lines of `ss` that list a listening (or bound, for UDP) socket of this process.
std::vector<std::string> own_listening_sockets() {
  std::vector<std::string> lines;
  std::unique_ptr<FILE, decltype(&pclose)> ss(popen("ss -H -l -n -p -t -u -w 2>&1", "r"), &pclose);
  if (!ss) return {"ss could not be run"};
  const std::string mine = "pid=" + std::to_string(getpid()) + ",";
  char line[1024];
  while (std::fgets(line, sizeof line, ss.get())) {
    if (std::string(line).find(mine) != std::string::npos) lines.emplace_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

TEST(Footprint, ARegisteredEngineListensOnNoPort) {
  ASSERT_TRUE(register_1001()) << app().history();
  const auto sockets = own_listening_sockets();
  EXPECT_TRUE(sockets.empty()) << joined(sockets);
}

TEST(Footprint, ACallLeavesNoEngineDatabaseBehind) {
  ASSERT_TRUE(register_1001()) << app().history();
  ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
  ASSERT_TRUE(app().next_call_state("running")) << app().history();
  ASSERT_TRUE(cmd_hangup().ok());
  ASSERT_TRUE(app().next_call_state("released")) << app().history();
  ASSERT_TRUE(wait_no_calls());

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(engine_data_dir())) {
    files.push_back(entry.path().filename().string() + "\n");
  }
  EXPECT_TRUE(files.empty()) << "the engine's data folder holds:\n" << joined(files);
}

TEST(Footprint, CallsLeaveNoCallLogInTheEngine) {
  ASSERT_TRUE(register_1001()) << app().history();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(cmd_call("sip:2000@localhost").ok());
    ASSERT_TRUE(app().next_call_state("running")) << app().history();
    ASSERT_TRUE(cmd_hangup().ok());
    ASSERT_TRUE(app().next_call_state("released")) << app().history();
    ASSERT_TRUE(wait_no_calls());
  }
  with_core([](LinphoneCore* core) { EXPECT_EQ(bctbx_list_size(linphone_core_get_call_logs(core)), 0u); });
}

}  // namespace
}  // namespace vn::engine::testing
