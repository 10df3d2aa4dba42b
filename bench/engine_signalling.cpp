// Times the real engine against the loopback SIP services, in process: REGISTER -> "ok",
// INVITE -> "ringing" and "connected", and the hop from the engine's callback to the
// application's emit (the channel and the forwarder task). Prints figures; asserts nothing.
// Usage: engine_signalling_bench RUN_DIR [rounds] (see engine_signalling.sh).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <linphone/core.h>
#include <linphone/wrapper_utils.h>

#include "base/logging.hpp"
#include "engine/commands.hpp"
#include "engine/setup.hpp"
#include "engine/state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Emitted {
  vn::base::Json payload;
  Clock::time_point at;
};

// The application handle: records each emitted event with the moment it was emitted.
class TimedApp : public vn::shell::AppHandle {
 public:
  void emit(const std::string& event, const vn::base::Json& payload) override {
    const auto at = Clock::now();
    std::lock_guard lock(mutex_);
    if (event == "linphone:event") events_.push_back({payload, at});
    changed_.notify_all();
  }
  std::shared_ptr<vn::shell::Window> window(std::string_view) override { return nullptr; }
  [[noreturn]] void fail_setup(const std::string& error) override {
    std::fprintf(stderr, "the engine did not start: %s\n", error.c_str());
    std::exit(1);
  }

  // The next event after the cursor of the given type and state; the cursor moves past it.
  std::optional<Emitted> next(const std::string& type, const std::string& state, std::chrono::seconds timeout = 15s) {
    std::unique_lock lock(mutex_);
    if (!found_after(type, state, timeout, lock)) return std::nullopt;
    return events_[cursor_ - 1];
  }

  // The events after the cursor up to and with the first of the given type and state.
  std::vector<Emitted> until(const std::string& type, const std::string& state, std::chrono::seconds timeout = 15s) {
    std::unique_lock lock(mutex_);
    const std::size_t from = cursor_;
    if (!found_after(type, state, timeout, lock)) return {};
    return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.begin() + static_cast<std::ptrdiff_t>(cursor_)};
  }

  std::vector<Emitted> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Waits for the event and moves the cursor just past it; false when none came in time.
  bool found_after(const std::string& type, const std::string& state, std::chrono::seconds timeout,
                   std::unique_lock<std::mutex>& lock) {
    return changed_.wait_for(lock, timeout, [&] {
      for (; cursor_ < events_.size(); ++cursor_) {
        const auto& p = events_[cursor_].payload;
        if (p["type"] == type && p["state"] == state) {
          ++cursor_;
          return true;
        }
      }
      return false;
    });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Emitted> events_;
  std::size_t cursor_ = 0;
};

TimedApp& app() {
  static TimedApp instance;
  return instance;
}

// A second set of core callbacks, placed ahead of the engine's own so the engine's iterate runs it
// first: the moment of each registration and call callback, in order. The engine sends exactly one
// event per callback, so the n-th moment here belongs to the n-th emitted event.
std::mutex probe_mutex;
std::vector<Clock::time_point> callback_moments;

void note_callback() {
  const auto at = Clock::now();
  std::lock_guard lock(probe_mutex);
  callback_moments.push_back(at);
}

void on_registration(LinphoneCore*, LinphoneProxyConfig*, LinphoneRegistrationState, const char*) { note_callback(); }
void on_call(LinphoneCore*, LinphoneCall*, LinphoneCallState, const char*) { note_callback(); }

void add_probe() {
  auto state = vn::engine::linphone();
  auto core = state->core.lock();
  // The engine's callbacks are taken off and added again after the probe's.
  bctbx_list_t* engine_cbs = linphone_core_get_callbacks_list(*core);
  for (bctbx_list_t* it = engine_cbs; it != nullptr; it = bctbx_list_next(it)) {
    auto* cbs = static_cast<LinphoneCoreCbs*>(bctbx_list_get_data(it));
    linphone_core_cbs_ref(cbs);
    linphone_core_remove_callbacks(*core, cbs);
  }
  LinphoneCoreCbs* probe = linphone_factory_create_core_cbs(linphone_factory_get());
  linphone_core_cbs_set_registration_state_changed(probe, on_registration);
  linphone_core_cbs_set_call_state_changed(probe, on_call);
  linphone_core_add_callbacks(*core, probe);
  linphone_core_cbs_unref(probe);
  for (bctbx_list_t* it = engine_cbs; it != nullptr; it = bctbx_list_next(it)) {
    auto* cbs = static_cast<LinphoneCoreCbs*>(bctbx_list_get_data(it));
    linphone_core_add_callbacks(*core, cbs);
    linphone_core_cbs_unref(cbs);
  }
  bctbx_list_free(engine_cbs);
}

int calls_in_progress() {
  auto state = vn::engine::linphone();
  auto core = state->core.lock();
  return linphone_core_get_calls_nb(*core);
}

bool wait_no_calls() {
  for (int i = 0; i < 300; ++i) {
    if (calls_in_progress() == 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void print_figures(const std::string& label, std::vector<double> samples) {
  if (samples.empty()) {
    std::printf("%-64s no samples\n", label.c_str());
    return;
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(samples.size() * q))]; };
  std::printf("%-64s median %8.3f ms  p99 %8.3f ms  min %8.3f  max %8.3f  (n=%zu)\n", label.c_str(), at(0.5), at(0.99),
              samples.front(), samples.back(), samples.size());
}

// A failed step ends the run: later figures would measure something else.
[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "engine_signalling_bench: %s\n", what.c_str());
  for (const auto& e : app().all()) std::fprintf(stderr, "  %s\n", e.payload.dump().c_str());
  std::exit(1);
}

void unregister() {
  if (!vn::engine::cmd_unregister().ok()) give_up("cmd_unregister failed");
  if (!app().next("RegistrationState", "cleared", 5s)) give_up("no \"cleared\" after cmd_unregister");
}

// Each round registers 1001 from no account and unregisters again. The first round opens the TLS
// connection; later rounds may find it still open.
void bench_register(int rounds) {
  std::vector<double> progress, first, later;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    if (!vn::engine::cmd_register("localhost", "1001", "secret1001").ok()) give_up("cmd_register failed");
    auto started = app().next("RegistrationState", "progress");
    auto ok = app().next("RegistrationState", "ok");
    if (!ok) give_up("no \"ok\" after cmd_register");
    if (started) progress.push_back(ms_between(t0, started->at));
    (i == 0 ? first : later).push_back(ms_between(t0, ok->at));
    unregister();
  }
  print_figures("cmd_register -> \"progress\" emitted", progress);
  print_figures("REGISTER -> \"ok\" (first, new TLS connection)", first);
  print_figures("REGISTER -> \"ok\" (later rounds)", later);
}

// Each round calls `address`, waits for "connected", hangs up and waits until the call is gone. A
// peer may answer without ringing first: "outgoing_ringing" counts only the rounds that had it.
void bench_call(const std::string& label, const std::string& address, int rounds) {
  std::vector<double> ringing, connected;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    if (!vn::engine::cmd_call(address).ok()) give_up("cmd_call " + address + " failed");
    const auto states = app().until("CallState", "connected");
    if (states.empty()) give_up("no \"connected\" calling " + address);
    for (const auto& e : states)
      if (e.payload["state"] == "outgoing_ringing") ringing.push_back(ms_between(t0, e.at));
    connected.push_back(ms_between(t0, states.back().at));
    if (!vn::engine::cmd_hangup().ok()) give_up("cmd_hangup failed");
    if (!app().next("CallState", "released")) give_up("no \"released\" after cmd_hangup");
    if (!wait_no_calls()) give_up("the call did not go away");
  }
  print_figures("INVITE -> \"outgoing_ringing\" (" + label + ")", ringing);
  print_figures("INVITE -> \"connected\" (" + label + ")", connected);
}

void print_callback_hop() {
  const auto events = app().all();
  std::vector<Clock::time_point> moments;
  {
    std::lock_guard lock(probe_mutex);
    moments = callback_moments;
  }
  if (moments.size() != events.size()) {
    std::printf("callback -> emit: %zu callbacks but %zu events, not paired\n", moments.size(), events.size());
    return;
  }
  std::vector<double> hops;
  for (std::size_t i = 0; i < events.size(); ++i) hops.push_back(ms_between(moments[i], events[i].at));
  print_figures("engine callback -> application emit", hops);
}

void point_at_services(const std::string& run, const std::string& data_dir) {
  setenv("VARNOK_SIP_HOST", "localhost", 1);
  setenv("VARNOK_SIP_CA_FILE", (run + "/pki/ca.pem").c_str(), 1);
  setenv("VARNOK_ENGINE_DATA_DIR", data_dir.c_str(), 1);
  setenv("VARNOK_STUN_HOST", "127.0.0.1", 1);
  setenv("PULSE_SERVER", ("unix:" + run + "/pulse/native").c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RUN_DIR [rounds]\n", argv[0]);
    return 2;
  }
  const std::string run = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
  // A fresh engine data folder: no account or call log from an earlier run.
  const std::string data_dir = run + "/bench-engine-data";
  std::filesystem::remove_all(data_dir);
  point_at_services(run, data_dir);

  vn::base::init_logging();
  auto started = vn::engine::setup_app(app());
  if (!started.ok()) give_up("setup_app: " + started.error());
  add_probe();

  bench_register(rounds);
  if (!vn::engine::cmd_register("localhost", "1001", "secret1001").ok() || !app().next("RegistrationState", "ok"))
    give_up("1001 did not register for the calls");
  bench_call("2000, sipp: 180, 200 ms pause, 200", "sip:2000@localhost", rounds);
  bench_call("1002, baresip: answers at once", "sip:1002@localhost", rounds);
  unregister();
  print_callback_hop();
  // The engine's threads are not stopped in order; leave without running static destructors.
  std::fflush(stdout);
  std::_Exit(0);
}
