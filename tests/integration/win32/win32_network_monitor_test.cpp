// The network monitor on the Windows API, run by own_routes.sh in a network of its own whose only
// routes are on loopback: 127.0.0.0/8 and 198.51.100.0/24, no default route.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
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
// default route; an address without a route, or a name that does not resolve, does not.
TEST(Win32NetworkMonitor, TellsTheRouteToTheServerOnceAtStart) {
  const Case cases[] = {
      {"127.0.0.1", true},
      {"localhost", true},
      {"198.51.100.7", true},
      {"192.0.2.1", false},
      {"name.invalid", false},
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
TEST(Win32NetworkMonitor, EndsAtOnceAfterStart) {
  Told told;
  { const NetworkMonitor monitor("127.0.0.1", 5061, told.callback()); }
  EXPECT_LE(told.all().size(), 1u);
}

}  // namespace
}  // namespace vn::platform
