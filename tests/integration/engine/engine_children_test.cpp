// Programs the application starts while the engine runs: they get none of its descriptors.
#include <gtest/gtest.h>

#include "engine_harness.hpp"
#include "platform/process.hpp"

namespace vn::engine::testing {
namespace {

TEST(Children, StartWithOnlyTheStandardDescriptorsWhileTheEngineIsRegistered) {
  ASSERT_TRUE(register_1001()) << app().history();  // the SIP connection is open
  // The shell lists its own descriptors from a child of its own, which opens none in the shell.
  auto listed = platform::run_captured("sh", {"-c", "ls /proc/$$/fd"});
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->out, "0\n1\n2\n") << listed->err;
}

}  // namespace
}  // namespace vn::engine::testing
