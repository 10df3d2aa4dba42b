// The network monitor, run in a network of its own whose only routes are on loopback:
// 127.0.0.0/8 and 198.51.100.0/24, no default route, and a hosts file of its own (own_routes.sh;
// on Windows under Wine, whose name lookups read the same file).

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/network_monitor.hpp"

namespace vn::platform {
namespace {

using namespace std::chrono_literals;

// What a monitor told, in order, as its thread tells it.
class Told {
 public:
  NetworkMonitor::Changed callback() {
    return [this](bool reachable) {
      {
        const std::lock_guard lock(mutex_);
        states_.push_back(reachable);
      }
      wake_.notify_all();
    };
  }

  // The first state told, once there is one (a name lookup may take a while).
  std::optional<bool> first() {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, 30s, [&] { return !states_.empty(); })) return std::nullopt;
    return states_.front();
  }

  std::vector<bool> all() {
    const std::lock_guard lock(mutex_);
    return states_;
  }

  // Waits until `count` states have been told; false when they do not come.
  bool at_least(std::size_t count) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, 30s, [&] { return states_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<bool> states_;
};

struct Case {
  const char* host;
  bool reachable;
};

// Judged by the route to the server's address: a loopback or on-link server counts with no
// default route; an address without a route does not.
TEST(NetworkMonitor, TellsTheRouteToTheServerOnceAtStart) {
  const Case cases[] = {
      {"127.0.0.1", true},
      {"localhost", true},
      {"198.51.100.7", true},
      {"192.0.2.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Told told;
    {
      const NetworkMonitor monitor(c.host, 5061, told.callback());
      EXPECT_EQ(told.first(), c.reachable);
    }
    // Nothing changed while it watched: told once, and nothing after its end.
    EXPECT_EQ(told.all(), std::vector<bool>{c.reachable});
  }
}

// Ended before its first judgement is told, it still tells at most that one state and ends.
TEST(NetworkMonitor, EndsAtOnceAfterStart) {
  Told told;
  { const NetworkMonitor monitor("127.0.0.1", 5061, told.callback()); }
  EXPECT_LE(told.all().size(), 1u);
}

// A name that does not resolve is no verdict: nothing is told, and the monitor looks it up again
// by itself, so the name's arrival in the hosts file is told with no route change.
TEST(NetworkMonitor, ANameThatDoesNotResolveIsLookedUpAgainByItself) {
  const char* hosts = std::getenv("VN_TEST_HOSTS");
  ASSERT_NE(hosts, nullptr) << "run by own_routes.sh";
  Told told;
  const NetworkMonitor monitor("later.routed.test", 5061, told.callback());
  // Long enough for the first lookups to have failed on any machine that is not stalled; the
  // outcome does not depend on it.
  std::this_thread::sleep_for(2s);
  {
    std::ofstream file(hosts, std::ios::app);  // in place: the file is bind-mounted
    file << "198.51.100.9 later.routed.test\n";
  }
  ASSERT_TRUE(told.at_least(1)) << "the name's arrival was not told";
  EXPECT_EQ(told.all(), std::vector<bool>{true});
}

#ifdef __linux__
// A route that comes and goes while the monitor watches is told each time, by a monitor made
// after an earlier one of the process has ended too.
TEST(NetworkMonitor, TellsARouteAddedAndRemovedWhileItWatches) {
  {
    Told earlier;
    const NetworkMonitor monitor("127.0.0.1", 5061, earlier.callback());
    ASSERT_EQ(earlier.first(), true);
  }
  Told told;
  const NetworkMonitor monitor("192.0.2.1", 5061, told.callback());
  ASSERT_EQ(told.first(), false);
  ASSERT_EQ(std::system("ip route add 192.0.2.0/24 dev lo"), 0);
  const bool added = told.at_least(2);
  ASSERT_EQ(std::system("ip route del 192.0.2.0/24 dev lo"), 0);
  ASSERT_TRUE(added) << "the added route was not told";
  ASSERT_TRUE(told.at_least(3)) << "the removed route was not told";
  EXPECT_EQ(told.all(), (std::vector<bool>{false, true, false}));
}

// SIP does not go through the desktop's HTTP proxy: judging a server loads no proxy resolver.
// (Its modules, loaded by a judgment that runs while the process exits, started GLib's type
// system a second time, which aborts.)
TEST(NetworkMonitor, AJudgmentConsultsNoProxyResolver) {
  Told told;
  const NetworkMonitor monitor("localhost", 5061, told.callback());
  ASSERT_EQ(told.first(), true);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) EXPECT_EQ(line.find("proxy"), std::string::npos) << line;
}
#endif

}  // namespace
}  // namespace vn::platform
