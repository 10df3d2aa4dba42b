#pragma once
// The real engine, started once per test process against the loopback SIP services, with a
// recording application handle in place of the window.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <linphone/core.h>

#include "base/json.hpp"
#include "shell/shell.hpp"

namespace vn::engine::testing {

using namespace std::chrono_literals;
inline constexpr auto kEventTimeout = 15s;

// Records every emitted event; tests wait on it with a timeout, never with fixed sleeps.
class RecordingApp : public shell::AppHandle {
 public:
  void emit(const std::string& event, const base::Json& payload) override;
  std::shared_ptr<shell::Window> window(std::string_view) override { return nullptr; }
  // A failed engine start ends the test process as it ends the application.
  [[noreturn]] void fail_setup(const std::string& error) override;

  // The next payload of "linphone:event" after the cursor that satisfies `match`; the cursor
  // moves past it. Nothing when none arrives in time.
  std::optional<base::Json> next(const std::function<bool(const base::Json&)>& match,
                                 std::chrono::milliseconds timeout = kEventTimeout);
  std::optional<base::Json> next_call_state(const std::string& state,
                                            std::chrono::milliseconds timeout = kEventTimeout);
  std::optional<base::Json> next_registration(const std::string& state,
                                              std::chrono::milliseconds timeout = kEventTimeout);
  // Moves the cursor past everything recorded so far.
  void skip_all();
  // Every payload recorded so far.
  std::vector<base::Json> all();
  // The payloads recorded after the cursor, without waiting.
  std::vector<base::Json> pending();
  // Every payload recorded so far, one a line, for failure messages.
  std::string history();
  // Every event name seen (to check that only "linphone:event" is emitted).
  std::vector<std::string> names();

  // The engine thread, which emits, stops once it has emitted the next call state `state` and
  // does nothing else until `release`: what reaches it meanwhile waits behind.
  void hold_after_call_state(const std::string& state);
  // Waits until the engine thread is stopped so; false when the state did not come in time.
  bool held(std::chrono::milliseconds timeout = kEventTimeout);
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> hold_after_;
  bool holding_ = false;
  std::vector<std::string> names_;
  std::vector<base::Json> events_;
  std::size_t cursor_ = 0;
};

RecordingApp& app();

// Runs fn with the core, under the core lock, as the commands do.
void with_core(const std::function<void(LinphoneCore*)>& fn);

// Registers 1001 and waits for "ok"; false when it did not come.
bool register_1001();

// The accounts and the credentials the core holds.
int accounts();
int auth_infos();

// Waits until the core holds neither an account nor a credential (a sign-out removes them once
// the registrar has answered).
bool signed_out();

// Waits until the engine has no call left (after a test's last hang-up).
bool wait_no_calls();

// What the test process saw right after setup_app returned: whether the engine state was stored
// yet, and the outcome of a command sent at that moment ("resolved" or the rejection).
struct EarlyStart {
  bool stored = false;
  std::string command;
};
const EarlyStart& early_start();

// The run folder of the loopback services: VN_SIP_RUN when set (services of the case's own,
// tests/fixtures/sip/own_network.sh), else the fixture's.
std::string run_dir();

// The engine's data folder; emptied before each test process starts its engine.
std::string engine_data_dir();

// The error records that the engine has written to the log so far, oldest first.
std::vector<std::string> engine_errors();

}  // namespace vn::engine::testing
