#include <gtest/gtest.h>

#include "engine/commands.hpp"
#include "engine/setup.hpp"
#include "engine_harness.hpp"

namespace vn::engine::testing {
namespace {

TEST(Setup, SecondRunFailsAndTheFirstEngineStaysInForce) {
  RecordingApp other;
  auto again = setup_app(other);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "LINPHONE already initialized");

  ASSERT_TRUE(register_1001()) << app().history();
  // One engine, one forwarder: each registration step arrived once, and only on the first handle.
  int progress = 0, ok = 0;
  for (const auto& e : app().all()) {
    progress += e["state"] == "progress";
    ok += e["state"] == "ok";
  }
  EXPECT_EQ(progress, 1) << app().history();
  EXPECT_EQ(ok, 1) << app().history();
  EXPECT_TRUE(other.names().empty());
  for (const auto& name : app().names()) EXPECT_EQ(name, "linphone:event");
}

// The core is created on the engine thread: set-up returns before it is up, and a command sent
// at that moment waits for it instead of being refused.
TEST(Setup, ReturnsBeforeTheCoreIsUpAndAnEarlyCommandWaitsForIt) {
  EXPECT_FALSE(early_start().stored);
  EXPECT_EQ(early_start().command, "resolved");
}

}  // namespace
}  // namespace vn::engine::testing
