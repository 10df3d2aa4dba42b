#include <gtest/gtest.h>

#include "engine/registration_upkeep.hpp"

namespace vn::engine {
namespace {

using std::chrono::seconds;

// A registrar that stays away is asked twice at the engine's first pace, then ever more rarely,
// never less often than once a minute.
TEST(RetryDelay, StartsAtTheFirstPaceThenDoublesUpToAMinute) {
  const std::pair<int, seconds> cases[] = {{1, seconds(5)},  {2, seconds(5)},  {3, seconds(10)}, {4, seconds(20)},
                                           {5, seconds(40)}, {6, seconds(60)}, {50, seconds(60)}};
  for (const auto& [failures, delay] : cases) EXPECT_EQ(retry_delay(failures), delay) << failures;
}

}  // namespace
}  // namespace vn::engine
