// The network monitor's verdicts, one judgment after another, as the monitor on every system
// makes them from its lookups and route queries.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/network_verdict.hpp"

namespace vn::platform {
namespace {

using namespace std::chrono_literals;
using Step = NetworkVerdict::Step;

// One judgment: how the lookup ended, whether the kernel had a route to an address it found
// (to the server itself or by a default route: the kernel answers the same), and what follows.
struct Judgment {
  Lookup lookup;
  bool routed;
  Step step;
};

struct Case {
  const char* rule;
  std::vector<Judgment> judgments;
};

constexpr auto answered = Lookup::answered;
constexpr auto failed = Lookup::failed;
constexpr auto hung = Lookup::timed_out;
const Step reachable{true, std::nullopt};
const Step unreachable{false, std::nullopt};
const Step nothing{};
Step again_after(std::chrono::seconds pause) { return {std::nullopt, pause}; }

TEST(NetworkVerdict, Table) {
  const Case cases[] = {
      {"a route to the server is told once", {{answered, true, reachable}, {answered, true, nothing}}},
      {"no route is told once", {{answered, false, unreachable}, {answered, false, nothing}}},
      {"a change of route is told each time",
       {{answered, true, reachable}, {answered, false, unreachable}, {answered, true, reachable}}},
      {"a failed lookup tells nothing and judges again soon", {{failed, true, again_after(1s)}}},
      {"a lookup that hangs counts as failed", {{hung, false, again_after(1s)}, {hung, true, again_after(2s)}}},
      {"lookups that keep failing back off to at most 4 s",
       {{failed, false, again_after(1s)},
        {hung, false, again_after(2s)},
        {failed, false, again_after(4s)},
        {failed, false, again_after(4s)}}},
      {"the route reported before a failed lookup stands",
       {{answered, false, unreachable}, {failed, false, again_after(1s)}, {answered, false, nothing}}},
      {"the server found after failed lookups is its return, even if told reachable before",
       {{answered, true, reachable}, {failed, true, again_after(1s)}, {answered, true, reachable}}},
      {"found after unreachable and failed lookups", {{answered, false, unreachable}, {hung, false, again_after(1s)},
                                                      {failed, false, again_after(2s)}, {answered, true, reachable}}},
      {"a first lookup that fails leaves the first verdict to the next", {{failed, false, again_after(1s)},
                                                                         {answered, true, reachable}}},
      {"an answer resets the back-off",
       {{failed, false, again_after(1s)}, {failed, false, again_after(2s)}, {answered, false, unreachable},
        {failed, false, again_after(1s)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    NetworkVerdict verdict;
    int n = 0;
    for (const Judgment& j : c.judgments) {
      const Step step = verdict.judged(j.lookup, j.routed);
      EXPECT_EQ(step.tell, j.step.tell) << "judgment " << n;
      EXPECT_EQ(step.judge_again, j.step.judge_again) << "judgment " << n;
      ++n;
    }
  }
}

}  // namespace
}  // namespace vn::platform
