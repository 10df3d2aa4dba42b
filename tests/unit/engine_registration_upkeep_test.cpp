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
TEST(FailureCause, RefusalsOfTheCredentialsAreFinalARefusedCertificateIsUntrustedTheRestIsTheNetworks) {
  struct Case {
    int code;
    bool certificate_refused;
    FailureCause cause;
  };
  const Case cases[] = {
      {401, false, FailureCause::refused}, {403, false, FailureCause::refused}, {404, false, FailureCause::refused},
      {407, false, FailureCause::refused}, {401, true, FailureCause::refused},  {0, false, FailureCause::network},
      {408, false, FailureCause::network}, {500, false, FailureCause::network}, {503, false, FailureCause::network},
      {504, false, FailureCause::network}, {503, true, FailureCause::untrusted}, {0, true, FailureCause::untrusted}};
  for (const auto& c : cases) EXPECT_EQ(failure_cause(c.code, c.certificate_refused), c.cause) << c.code;
  EXPECT_EQ(cause_name(FailureCause::refused), "refused");
  EXPECT_EQ(cause_name(FailureCause::untrusted), "untrusted");
  EXPECT_EQ(cause_name(FailureCause::network), "network");
}

}  // namespace
}  // namespace vn::engine
