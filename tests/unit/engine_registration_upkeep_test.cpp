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

// A Retry-After of the registrar is never cut short by the back-off, and a short one does not
// hurry it either.
TEST(RetryPause, IsTheBackOffOrTheRegistrarsRetryAfterWhicheverIsLonger) {
  const struct {
    int failures;
    seconds retry_after;
    seconds pause;
  } cases[] = {{1, seconds(0), seconds(5)},     {1, seconds(2), seconds(5)},    {1, seconds(30), seconds(30)},
               {4, seconds(10), seconds(20)},   {6, seconds(120), seconds(120)}, {6, seconds(0), seconds(60)}};
  for (const auto& c : cases) EXPECT_EQ(retry_pause(c.failures, c.retry_after), c.pause) << c.failures << " " << c.retry_after.count();
}

// Only a refusal of the credentials is final; whatever else fails may mend itself.
TEST(FailureCause, RefusalsOfTheCredentialsAreFinalEverythingElseIsTheNetworks) {
  const std::pair<int, FailureCause> cases[] = {
      {401, FailureCause::refused}, {403, FailureCause::refused}, {404, FailureCause::refused},
      {407, FailureCause::refused}, {0, FailureCause::network},   {408, FailureCause::network},
      {500, FailureCause::network}, {503, FailureCause::network}, {504, FailureCause::network}};
  for (const auto& [code, cause] : cases) EXPECT_EQ(failure_cause(code), cause) << code;
  EXPECT_EQ(cause_name(FailureCause::refused), "refused");
  EXPECT_EQ(cause_name(FailureCause::network), "network");
}

}  // namespace
}  // namespace vn::engine
