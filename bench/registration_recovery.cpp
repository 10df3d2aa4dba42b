// The application's engine (setup_app, cmd_register, the events it emits) signed in to the
// loopback SIP services as 1001, printing each registration state as it reaches the page, with
// the moment on the monotonic clock and the failure's cause ("-" for none): "<seconds> <state>
// <cause>". Runs until killed; faults are made from
// outside (registration_recovery.py). The SIP server is VARNOK_SIP_HOST where that is set
// (routed_server.sh), else "localhost". Usage: registration_recovery_bench RUN_DIR [PASSWORD]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "base/logging.hpp"
#include "engine/commands.hpp"
#include "engine/setup.hpp"

namespace {

class PrintingApp : public vn::shell::AppHandle {
 public:
  void emit(const std::string& event, const vn::base::Json& payload) override {
    if (event != "linphone:event" || payload["type"] != "RegistrationState") return;
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::string cause = payload.value("cause", "");
    std::printf("%.3f %s %s\n", at, payload["state"].get<std::string>().c_str(), cause.empty() ? "-" : cause.c_str());
    std::fflush(stdout);
  }
  std::shared_ptr<vn::shell::Window> window(std::string_view) override { return nullptr; }
  [[noreturn]] void fail_setup(const std::string& error) override {
    std::fprintf(stderr, "the engine did not start: %s\n", error.c_str());
    std::_Exit(1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RUN_DIR\n", argv[0]);
    return 2;
  }
  const std::string run = std::filesystem::absolute(argv[1]).string();
  const std::string password = argc > 2 ? argv[2] : "secret1001";
  const std::string data = run + "/recovery-engine-data-" + std::to_string(getpid());
  std::filesystem::remove_all(data);
  setenv("VARNOK_SIP_HOST", "localhost", 0);
  setenv("VARNOK_SIP_CA_FILE", (run + "/pki/ca.pem").c_str(), 1);
  setenv("VARNOK_ENGINE_DATA_DIR", data.c_str(), 1);
  setenv("VARNOK_STUN_HOST", "127.0.0.1", 1);
  setenv("PULSE_SERVER", ("unix:" + run + "/pulse/native").c_str(), 1);
  vn::base::init_logging();
  static PrintingApp app;  // the engine thread emits into it until the process ends
  if (auto started = vn::engine::setup_app(app); !started) {
    std::fprintf(stderr, "setup failed: %s\n", started.error().c_str());
    return 1;
  }
  if (auto registered = vn::engine::cmd_register("localhost", "1001", password); !registered) {
    std::fprintf(stderr, "cmd_register failed: %s\n", registered.error().c_str());
    return 1;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
