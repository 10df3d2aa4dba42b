#include <gtest/gtest.h>

#include "engine/commands.hpp"
#include "engine_harness.hpp"

namespace vn::engine::testing {
namespace {

TEST(Registration, OverTlsReportsProgressThenOk) {
  ASSERT_TRUE(cmd_register("localhost", "1001", "secret1001").ok());
  auto progress = app().next_registration("progress");
  ASSERT_TRUE(progress);
  auto ok = app().next_registration("ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(progress->dump(), R"({"type":"RegistrationState","state":"progress","message":"Registration in progress"})");
  EXPECT_EQ(ok->dump(), R"({"type":"RegistrationState","state":"ok","message":"Registration successful"})");
}

}  // namespace
}  // namespace vn::engine::testing
