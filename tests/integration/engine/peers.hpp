#pragma once
// The far ends the tests drive: sipp callers started per test, and the running baresip peer.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vn::engine::testing {

// A sipp caller running one scenario against 1001 through the registrar; it gives up by
// itself after 20 s.
class SippCaller {
 public:
  SippCaller(const std::string& scenario, int port);
  ~SippCaller();
  SippCaller(const SippCaller&) = delete;
  SippCaller& operator=(const SippCaller&) = delete;

  // Waits for the scenario to end; true when it passed.
  bool passed();
  // The scenario's own log lines (its <log> actions).
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::string log_path_;
};

// The text of a file, or empty when it cannot be read.
std::string read_file(const std::string& path);

// Polls until the file holds the text; false after the timeout.
bool wait_for_text(const std::string& path, const std::string& text, std::chrono::seconds timeout);

// Sends one command line to the baresip console (UDP 5555), e.g. "/dial sip:1001@127.0.0.1".
void baresip_command(const std::string& line);

// The event stream of baresip (TCP 4444), read from the moment of connecting.
class BaresipEvents {
 public:
  BaresipEvents();
  ~BaresipEvents();
  BaresipEvents(const BaresipEvents&) = delete;
  BaresipEvents& operator=(const BaresipEvents&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Reads events until one holds `text`; false when none did before the timeout.
  bool wait_for(const std::string& text, std::chrono::seconds timeout);
  const std::string& seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
};

// The registrar of the services, to be stopped and started again as a whole process; its
// recorded PID follows the restart, so the services' stop still finds it.
class Registrar {
 public:
  // Stops it: SIGTERM (it closes its connections) or SIGKILL. Waits until it is gone.
  static void stop(int signal);
  // Starts it again from the command line it ran with, and waits until it listens.
  static bool start();
  // The contacts bound to `user` (a REGISTER without Contact to its trusted UDP side); -1 when
  // no answer came.
  static int contacts(const std::string& user);
  // The REGISTERs (and un-REGISTERs) that reached it over TLS, the phone's side, so far: counted
  // in its log, which keeps growing across a restart.
  static int phone_registers();
};

// The times at which connections to the registrar's TLS port were attempted (SYNs counted by an
// nftables rule, attempts less than a second apart taken as one), while it records.
class ConnectAttempts {
 public:
  ConnectAttempts();
  ~ConnectAttempts();
  ConnectAttempts(const ConnectAttempts&) = delete;
  ConnectAttempts& operator=(const ConnectAttempts&) = delete;

  // Samples the counter until `count` attempts were seen or the time is up; their times.
  std::vector<std::chrono::steady_clock::time_point> wait_for(std::size_t count, std::chrono::seconds timeout);

 private:
  bool ready_ = false;
};

// Runs a shell command (nft, ip); true when it exited with 0.
bool run(const std::string& command);

}  // namespace vn::engine::testing
