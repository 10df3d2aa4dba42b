/*
 * Stands in for the application window, starts the real engine once for the test process and gives
 * tests ways to wait on what it emits. The engine thread calls `emit`, which appends to a list
 * guarded by one mutex and wakes every waiter; `next` and its wrappers scan that list from a
 * shared cursor that only moves forward. A test can arm a hold so that `emit` blocks the engine
 * thread on one call state until `release`. The free helpers reach the core through `with_core`
 * and poll it in 50 ms steps. A global test environment sets the engine's environment, adds a
 * ring-buffer log sink, starts the engine, and signs out at the end.
 */
#include "engine_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "base/logging.hpp"
#include "engine/commands.hpp"
#include "engine/setup.hpp"
#include "engine/state.hpp"

// The sound server's client library keeps a small allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so.0\n"; }

namespace vn::engine::testing {

// Every event name is kept, but only "linphone:event" payloads enter `events_`, so `next` and
// `history` see nothing else.
void RecordingApp::emit(const std::string& event, const base::Json& payload) {
  std::unique_lock lock(mutex_);
  names_.push_back(event);
  if (event == "linphone:event") events_.push_back(payload);
  if (hold_after_ && event == "linphone:event" && payload["type"] == "CallState" && payload["state"] == *hold_after_) {
    // Disarmed on the first match, so later events with the same state pass through without
    // holding.
    hold_after_.reset();
    holding_ = true;
  }
  // Waiters are woken before this thread blocks, so `held()` and `next()` can see the held event
  // while it waits.
  changed_.notify_all();
  // The wait drops the mutex while blocked, so every other method keeps working. When nothing is
  // held, the predicate is already true and this returns at once.
  changed_.wait(lock, [&] { return !holding_; });
}

void RecordingApp::fail_setup(const std::string& error) {
  std::fprintf(stderr, "the engine did not start: %s\n", error.c_str());
  // `_Exit` runs no static destructors or atexit handlers; the process ends with status 101.
  std::_Exit(101);
}

std::optional<base::Json> RecordingApp::next(const std::function<bool(const base::Json&)>& match,
                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<base::Json> found;
  // Events that do not match are consumed too. With [A, B, C] and a match for B, B is returned and
  // the cursor becomes 2, so a later `next` for A finds nothing. On timeout, `found` stays empty
  // and the cursor sits at the end.
  changed_.wait_for(lock, timeout, [&] {
    for (; cursor_ < events_.size(); ++cursor_) {
      if (match(events_[cursor_])) {
        found = events_[cursor_++];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<base::Json> RecordingApp::next_call_state(const std::string& state,
                                                         std::chrono::milliseconds timeout) {
  return next([&](const base::Json& e) { return e["type"] == "CallState" && e["state"] == state; }, timeout);
}

std::optional<base::Json> RecordingApp::next_registration(const std::string& state,
                                                           std::chrono::milliseconds timeout) {
  return next([&](const base::Json& e) { return e["type"] == "RegistrationState" && e["state"] == state; },
              timeout);
}

void RecordingApp::skip_all() {
  std::lock_guard lock(mutex_);
  cursor_ = events_.size();
}

std::vector<base::Json> RecordingApp::all() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<base::Json> RecordingApp::pending() {
  std::lock_guard lock(mutex_);
  // Only `next` and `skip_all` move the cursor, and neither moves it past `events_.size()`, so
  // this range is valid.
  return {events_.begin() + static_cast<std::ptrdiff_t>(cursor_), events_.end()};
}

std::string RecordingApp::history() {
  std::lock_guard lock(mutex_);
  std::string out = "events so far:\n";
  for (const auto& e : events_) out += e.dump() + "\n";
  return out;
}

std::vector<std::string> RecordingApp::names() {
  std::lock_guard lock(mutex_);
  return names_;
}

void RecordingApp::hold_after_call_state(const std::string& state) {
  std::lock_guard lock(mutex_);
  hold_after_ = state;
}

bool RecordingApp::held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True as well when the hold had already fired before this call.
  return changed_.wait_for(lock, timeout, [&] { return holding_; });
}

void RecordingApp::release() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    // Also disarms a hold that has not fired yet.
    hold_after_.reset();
  }
  changed_.notify_all();
}

// Never destroyed: the engine thread goes on emitting while the process exits, and an instance
// destroyed at exit would take those events into freed memory.
RecordingApp& app() {
  static RecordingApp* const instance = new RecordingApp;
  return *instance;
}

void with_core(const std::function<void(LinphoneCore*)>& fn) {
  auto state = linphone();
  // A failed assertion returns from this function only, without running `fn`. Callers that start
  // with -1 then report -1.
  ASSERT_TRUE(state);
  auto core = state->core.lock();
  fn(*core);
}

bool register_1001() {
  if (!cmd_register("localhost", "1001", "secret1001").ok()) return false;
  return app().next_registration("ok").has_value();
}

int accounts() {
  int n = -1;
  with_core([&](LinphoneCore* core) { n = static_cast<int>(bctbx_list_size(linphone_core_get_proxy_config_list(core))); });
  return n;
}

int auth_infos() {
  int n = -1;
  with_core([&](LinphoneCore* core) { n = static_cast<int>(bctbx_list_size(linphone_core_get_auth_info_list(core))); });
  return n;
}

bool signed_out() {
  // Polls 200 times at 50 ms, about 10 s in all.
  for (int i = 0; i < 200; ++i) {
    if (accounts() == 0 && auth_infos() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool wait_no_calls() {
  // Polls 300 times at 50 ms, about 15 s in all.
  for (int i = 0; i < 300; ++i) {
    int calls = -1;
    with_core([&](LinphoneCore* core) { calls = linphone_core_get_calls_nb(core); });
    if (calls == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string run_dir() {
  const char* own = std::getenv("VN_SIP_RUN");
  // An empty VN_SIP_RUN counts as unset and falls back to the build's VN_SIP_RUN_DIR.
  return own != nullptr && *own != '\0' ? own : VN_SIP_RUN_DIR;
}

std::string engine_data_dir() { return run_dir() + "/engine-data"; }

namespace {
EarlyStart early;

// The last records of the process's log, the engine's included: its logger takes the default
// logger's sinks when it is made, so this one is in place before the engine starts.
const auto log_tail = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
}  // namespace

const EarlyStart& early_start() { return early; }

std::vector<std::string> engine_errors() {
  std::vector<std::string> errors;
  for (const auto& record : log_tail->last_raw()) {
    // Only the last 4096 records are kept, so an error older than that no longer appears when
    // lists are compared.
    if (record.logger_name == "engine" && record.level >= spdlog::level::err) {
      errors.emplace_back(record.payload.data(), record.payload.size());
    }
  }
  return errors;
}

namespace {
// Points the engine at the loopback services and starts it once for the test process.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string run = run_dir();
    setenv("VARNOK_SIP_HOST", "localhost", 0);  // kept when a test entry sets it
    setenv("VARNOK_SIP_CA_FILE", (run + "/pki/ca.pem").c_str(), 0);  // kept when a test entry sets it
    // Emptied before the engine starts, so the footprint check sees only files written by this
    // run.
    std::filesystem::remove_all(engine_data_dir());
    // Overwritten, unlike the host, CA and sound server variables above, which keep a value the
    // test entry set.
    setenv("VARNOK_ENGINE_DATA_DIR", engine_data_dir().c_str(), 1);
    setenv("VARNOK_STUN_HOST", "127.0.0.1", 1);
    setenv("PULSE_SERVER", ("unix:" + run + "/pulse/native").c_str(), 0);  // likewise
    base::init_logging();
    spdlog::default_logger()->sinks().push_back(log_tail);
    auto started = setup_app(app());
    ASSERT_TRUE(started.ok()) << started.error();
    // Read right after `setup_app` returns, before anything waits, to capture how much of the
    // start had finished by then.
    early.stored = stored_linphone() != nullptr;
    auto answer = cmd_list_audio_devices();
    early.command = answer.ok() ? "resolved" : answer.error();
  }

  // Leaves the registrar without this process's contacts, so later calls to 1001 reach only the
  // live engine.
  void TearDown() override {
    bool registered = false;
    // An empty proxy config list means no account is held, so there is nothing to sign out.
    with_core([&](LinphoneCore* core) { registered = linphone_core_get_proxy_config_list(core) != nullptr; });
    if (!registered) return;
    // Skipped first so that an earlier "cleared" event cannot satisfy the wait below.
    app().skip_all();
    (void)cmd_unregister();
    (void)app().next_registration("cleared", std::chrono::seconds(5));
  }
};

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
}  // namespace

}  // namespace vn::engine::testing
