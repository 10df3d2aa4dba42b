/*
 * FlakyApp stands in for the shell's app handle. Its emit throws on the first call and records
 * each later one as "event payload" under a mutex, waking any waiter. The test spawns
 * forward_events on the runtime with the receiving end of a channel and sends three events. The
 * first is lost to the throw, and the other two must still arrive in order under linphone:event.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/runtime.hpp"
#include "engine/callbacks.hpp"

namespace vn::engine {
namespace {

// Records emits; the first one fails, as an emit into a gone page would.
class FlakyApp : public shell::AppHandle {
 public:
  void emit(const std::string& event, const base::Json& payload) override {
    std::lock_guard lock(mutex_);
    // calls_ counts every attempt, the one that throws included, so the first event is never
    // recorded.
    if (++calls_ == 1) throw std::runtime_error("page gone");
    seen_.push_back(event + " " + payload.dump());
    changed_.notify_all();
  }
  std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
  [[noreturn]] void fail_setup(const std::string&) override { std::abort(); }

  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // Returns after ten seconds even if fewer than n arrived; the copy then fails the comparison
    // instead of hanging.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  std::vector<std::string> seen_;
};

TEST(ForwardEvents, EmitsEachEventInOrderAndGoesOnAfterAFailedEmit) {
  static FlakyApp app;  // outlives the detached forwarder
  auto [tx, rx] = base::make_channel<LinphoneEvent>();
  // The forwarder runs detached, reading rx while tx stays alive until the test ends.
  base::spawn(forward_events(app, std::move(rx)));
  tx.send(RegistrationState{"progress", "lost"});
  tx.send(RegistrationState{"ok", ""});
  tx.send(CallState{"incoming", "1002", "Baresip Peer"});
  const std::vector<std::string> expected = {
      R"(linphone:event {"type":"RegistrationState","state":"ok","message":"","cause":""})",
      R"(linphone:event {"type":"CallState","state":"incoming","remote":"1002","remote_display":"Baresip Peer"})",
  };
  EXPECT_EQ(app.wait_for(2), expected);
}

}  // namespace
}  // namespace vn::engine
