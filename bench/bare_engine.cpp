// The anchor of the engine benchmarks: a bare liblinphone program, none of the application's code.
// It sets the core up as the application does (no configuration files, the test CA as trust
// anchor, a STUN server, video off, no sound files), registers 1001 with the loopback SIP services
// and iterates the core every 20 ms on its one thread.
//
//   bare_engine_bench RUN_DIR idle SECONDS     registered and idle: prints the CPU it used over
//                                              SECONDS and the registration state at the end
//                                              (exit 1 when that is not "ok")
//   bare_engine_bench RUN_DIR call ADDRESS N   REGISTER -> ok once, then N rounds of
//                                              INVITE -> Connected and BYE -> Released
//   bare_engine_bench RUN_DIR watch [PASSWORD] registers (with PASSWORD in place of 1001's),
//                                              then prints each registration state as
//                                              "<monotonic seconds> <state>" until killed, and
//                                              the engine's line of each REGISTER outcome on
//                                              stderr
//
// The SIP server is VARNOK_SIP_HOST where that is set (routed_server.sh), else "localhost".
//   bare_engine_bench RUN_DIR soak N           N calls of call_soak.sh's pattern (every fifth
//                                              from 1002, the others to 2000, every tenth held
//                                              and resumed, 1 s each), printing its own memory
//                                              every 25 calls: "sample CALLS RSS_KIB ANON_KIB"
//
// Times are taken in the state callbacks, which run inside the iterate step. Prints one line per
// figure; asserts nothing else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <linphone/core.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kIterate = 20ms;

struct Observed {
  LinphoneRegistrationState registration = LinphoneRegistrationNone;
  Clock::time_point registered{};
  LinphoneCallState call = LinphoneCallIdle;
  LinphoneCall* handle = nullptr;  // the call of the last state change, lent by the core
  Clock::time_point connected{};
  Clock::time_point released{};
};

Observed seen;

const char* registration_name(LinphoneRegistrationState s);
bool watching = false;

void on_registration(LinphoneCore*, LinphoneProxyConfig*, LinphoneRegistrationState state, const char*) {
  seen.registration = state;
  if (watching) {
    std::printf("%.3f %s\n", std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
                registration_name(state));
    std::fflush(stdout);
  }
  if (state == LinphoneRegistrationOk) seen.registered = Clock::now();
}

void on_call(LinphoneCore*, LinphoneCall* call, LinphoneCallState state, const char*) {
  seen.call = state;
  seen.handle = state == LinphoneCallReleased ? nullptr : call;
  if (state == LinphoneCallConnected) seen.connected = Clock::now();
  if (state == LinphoneCallReleased) seen.released = Clock::now();
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "bare_engine_bench: %s\n", what.c_str());
  std::exit(1);
}

class Engine {
 public:
  explicit Engine(const std::string& run) {
    const std::string data = run + "/bare-engine-data-" + std::to_string(getpid()) + "/";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::ifstream in(run + "/pki/ca.pem", std::ios::binary);
    const std::string ca((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (ca.empty()) give_up("no CA at " + run + "/pki/ca.pem");

    // Only errors are written, as in the application while its log filter is unset.
    linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelError);
    LinphoneFactory* factory = linphone_factory_get();
    linphone_factory_set_data_dir(factory, data.c_str());
    core_ = linphone_factory_create_core_3(factory, nullptr, nullptr, nullptr);
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_registration_state_changed(cbs, on_registration);
    linphone_core_cbs_set_call_state_changed(cbs, on_call);
    linphone_core_add_callbacks(core_, cbs);
    linphone_core_cbs_unref(cbs);
    linphone_core_set_root_ca_data(core_, ca.c_str());
    linphone_core_set_stun_server(core_, "stun:127.0.0.1:19302");
    bctbx_list_t* types = linphone_core_get_video_payload_types(core_);
    for (bctbx_list_t* n = types; n != nullptr; n = bctbx_list_next(n))
      linphone_payload_type_enable(static_cast<LinphonePayloadType*>(bctbx_list_get_data(n)), 0);
    bctbx_list_free(types);
    // As the application: no sound files (the page plays the tones), no video.
    linphone_core_enable_native_ringing(core_, 1);
    linphone_core_set_ring(core_, nullptr);
    linphone_core_set_ringback(core_, nullptr);
    linphone_core_set_play_file(core_, nullptr);
    LinphoneVideoActivationPolicy* video = linphone_factory_create_video_activation_policy(factory);
    linphone_video_activation_policy_set_automatically_initiate(video, 0);
    linphone_video_activation_policy_set_automatically_accept(video, 0);
    linphone_core_set_video_activation_policy(core_, video);
    linphone_video_activation_policy_unref(video);
    if (linphone_core_start(core_) != 0) give_up("linphone_core_start failed");
  }

  // Iterates every 20 ms until the predicate holds or the time is up.
  template <typename Pred>
  bool iterate_until(Pred done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end) return false;
      linphone_core_iterate(core_);
      std::this_thread::sleep_for(kIterate);
    }
    return true;
  }

  void iterate_for(std::chrono::milliseconds span) {
    iterate_until([] { return false; }, span);
  }

  Clock::time_point register_1001(const char* password = "secret1001") {
    LinphoneFactory* factory = linphone_factory_get();
    LinphoneAuthInfo* auth =
        linphone_factory_create_auth_info(factory, "1001", nullptr, password, nullptr, nullptr, "localhost");
    linphone_core_add_auth_info(core_, auth);
    linphone_auth_info_unref(auth);
    LinphoneAddress* identity = linphone_factory_create_address(factory, "sip:1001@localhost");
    LinphoneProxyConfig* config = linphone_core_create_proxy_config(core_);
    linphone_proxy_config_edit(config);
    linphone_proxy_config_set_identity_address(config, identity);
    const char* host = std::getenv("VARNOK_SIP_HOST");
    const std::string server = std::string("sip:") + (host ? host : "localhost") + ":5061;transport=tls";
    linphone_proxy_config_set_server_addr(config, server.c_str());
    linphone_proxy_config_set_route(config, (server + ";lr").c_str());
    linphone_proxy_config_enable_register(config, 1);
    linphone_proxy_config_done(config);
    const auto t0 = Clock::now();
    linphone_core_add_proxy_config(core_, config);
    linphone_core_set_default_proxy_config(core_, config);
    linphone_proxy_config_unref(config);
    linphone_address_unref(identity);
    return t0;
  }

  LinphoneCall* call(const std::string& address) {
    return linphone_core_invite(core_, address.c_str());
  }

  void terminate_all() { linphone_core_terminate_all_calls(core_); }
  int calls() { return linphone_core_get_calls_nb(core_); }

 private:
  LinphoneCore* core_;  // lives as long as the process, as in the application
};

void print_figures(const std::string& label, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(samples.size() * q))];
  };
  std::printf("%-44s median %8.3f ms  p99 %8.3f ms  min %8.3f  max %8.3f  (n=%zu)\n", label.c_str(), at(0.5),
              at(0.99), samples.front(), samples.back(), samples.size());
}

const char* registration_name(LinphoneRegistrationState s) {
  switch (s) {
    case LinphoneRegistrationNone: return "none";
    case LinphoneRegistrationProgress: return "progress";
    case LinphoneRegistrationOk: return "ok";
    case LinphoneRegistrationCleared: return "cleared";
    case LinphoneRegistrationFailed: return "failed";
    default: return "unknown";
  }
}

Clock::time_point registered(Engine& engine) {
  const auto t0 = engine.register_1001();
  if (!engine.iterate_until([] { return seen.registration == LinphoneRegistrationOk; }, 15s))
    give_up(std::string("1001 did not register: ") + registration_name(seen.registration));
  std::printf("REGISTER -> ok                               %8.3f ms\n", ms_between(t0, seen.registered));
  return t0;
}

int idle(Engine& engine, double seconds) {
  registered(engine);
  engine.iterate_for(5s);  // settle, as the application's benchmark does
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  engine.iterate_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double used = cpu_seconds() - cpu0;
  std::printf("idle over %.1f s: %.3f s CPU, %.3f %% of one core\n", wall, used, 100 * used / wall);
  std::printf("registration at the end: %s\n", registration_name(seen.registration));
  std::fflush(stdout);
  return seen.registration == LinphoneRegistrationOk ? 0 : 1;
}

int calls(Engine& engine, const std::string& address, int rounds) {
  registered(engine);
  std::vector<double> connected, released;
  for (int i = 0; i < rounds; ++i) {
    seen.call = LinphoneCallIdle;
    const auto t0 = Clock::now();
    if (engine.call(address) == nullptr) give_up("the call to " + address + " did not start");
    // Connected and the states after it may all come in one iterate step.
    const auto answered = [t0] { return seen.connected > t0; };
    if (!engine.iterate_until([&] { return answered() || seen.call == LinphoneCallReleased; }, 15s) || !answered())
      give_up("no Connected calling " + address + " (state " + std::to_string(static_cast<int>(seen.call)) + ")");
    connected.push_back(ms_between(t0, seen.connected));
    engine.iterate_for(100ms);
    const auto t1 = Clock::now();
    engine.terminate_all();
    if (!engine.iterate_until([&] { return seen.call == LinphoneCallReleased && engine.calls() == 0; }, 15s))
      give_up("the call to " + address + " did not go away");
    released.push_back(ms_between(t1, seen.released));
  }
  print_figures("INVITE -> connected (" + address + ")", connected);
  print_figures("BYE -> released", released);
  std::fflush(stdout);
  return 0;
}

// One line to the loopback peer 1002's console (baresip's UDP command port).
void tell_peer_1002(const std::string& command) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5555);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string line = command + "\n";
  sendto(fd, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
}

// VmRSS and RssAnon of this process, in KiB.
std::pair<long, long> own_memory() {
  std::ifstream in("/proc/self/status");
  long rss = 0, anon = 0;
  for (std::string key; in >> key;) {
    if (key == "VmRSS:") in >> rss;
    if (key == "RssAnon:") in >> anon;
  }
  return {rss, anon};
}

void wait_state(Engine& engine, LinphoneCallState state, const std::string& what) {
  if (!engine.iterate_until([state] { return seen.call == state; }, 15s)) {
    give_up(what + ": state " + std::to_string(static_cast<int>(seen.call)));
  }
}

int soak(Engine& engine, int rounds) {
  registered(engine);
  for (int i = 0; i < rounds; ++i) {
    seen.call = LinphoneCallIdle;
    if (i % 5 == 4) {
      tell_peer_1002("/dial sip:1001@127.0.0.1");
      wait_state(engine, LinphoneCallIncomingReceived, "no call from 1002");
      linphone_call_accept(seen.handle);
    } else if (engine.call("sip:2000@localhost") == nullptr) {
      give_up("the call to 2000 did not start");
    }
    wait_state(engine, LinphoneCallStreamsRunning, "call " + std::to_string(i + 1) + " did not connect");
    engine.iterate_for(1s);
    if (i % 10 == 9) {
      linphone_call_pause(seen.handle);
      wait_state(engine, LinphoneCallPaused, "no hold");
      linphone_call_resume(seen.handle);
      wait_state(engine, LinphoneCallStreamsRunning, "no resume");
    }
    engine.terminate_all();
    if (!engine.iterate_until([&] { return seen.call == LinphoneCallReleased && engine.calls() == 0; }, 15s))
      give_up("call " + std::to_string(i + 1) + " did not go away");
    if ((i + 1) % 25 == 0) {
      const auto [rss, anon] = own_memory();
      std::printf("sample %d %ld %ld\n", i + 1, rss, anon);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[2]) != "watch" && argc < 4)) {
    std::fprintf(stderr, "usage: %s RUN_DIR idle SECONDS | RUN_DIR call ADDRESS ROUNDS | RUN_DIR watch | RUN_DIR soak CALLS\n", argv[0]);
    return 2;
  }
  const std::string run = std::filesystem::absolute(argv[1]).string();
  const std::string mode = argv[2];
  setenv("PULSE_SERVER", ("unix:" + run + "/pulse/native").c_str(), 1);
  Engine engine(run);
  int status = 2;
  if (mode == "idle") status = idle(engine, std::atof(argv[3]));
  if (mode == "watch") {
    watching = true;
    // The engine's line for each REGISTER outcome, on stderr, so a dead registrar's attempts can
    // be counted as the application's log shows them.
    LinphoneLoggingService* logs = linphone_logging_service_get();
    LinphoneLoggingServiceCbs* cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
    linphone_logging_service_cbs_set_log_message_written(
        cbs, [](LinphoneLoggingService*, const char*, LinphoneLogLevel, const char* message) {
          if (message != nullptr && std::strstr(message, "Register refresher [") != nullptr)
            std::fprintf(stderr, "%s\n", message);
        });
    linphone_logging_service_add_callbacks(logs, cbs);
    linphone_logging_service_cbs_unref(cbs);
    linphone_logging_service_set_log_level(logs, LinphoneLogLevelMessage);
    engine.register_1001(argc > 3 ? argv[3] : "secret1001");
    engine.iterate_until([] { return false; }, std::chrono::hours(24));
  }
  if (mode == "soak") status = soak(engine, std::max(1, std::atoi(argv[3])));
  if (mode == "call" && argc > 4) status = calls(engine, argv[3], std::max(1, std::atoi(argv[4])));
  // The engine's threads are not stopped in order; leave without running static destructors.
  std::fflush(stdout);
  std::_Exit(status);
}
