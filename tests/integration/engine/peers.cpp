/*
 * Runs the far ends that the engine tests talk to, each as a separate process or socket. It starts
 * sipp callers with posix_spawnp and sends their output to files under run_dir(). It reaches the
 * running baresip peer through a UDP console and a TCP event stream. It stops and restarts the
 * registrar from its recorded command line, asks it for a user's bindings over UDP, and counts its
 * TLS REGISTERs in its log. It times new connections to port 5061 through an nftables SYN counter.
 * Registrar::stop must run before Registrar::start, because stop writes the command-line file that
 * start reads.
 */
#include "peers.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_harness.hpp"

// Passed to posix_spawnp so that sipp and the registrar inherit the test process's environment,
// including PATH.
extern char** environ;

namespace vn::engine::testing {

namespace {
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

SippCaller::SippCaller(const std::string& scenario, int port) {
  log_path_ = run_dir() + "/logs/" + scenario + "_" + std::to_string(getpid()) + ".events";
  std::remove(log_path_.c_str());
  const std::string sf = std::string(VN_SIP_FIXTURES) + "/sipp/" + scenario + ".xml";
  const std::string p = std::to_string(port);
  const std::string mp = std::to_string(port + 1000);
  std::vector<std::string> args = {"sipp", "-sf", sf, "-s", "1001", "127.0.0.1:5080", "-i", "127.0.0.1",
                                   "-p", p, "-mi", "127.0.0.1", "-mp", mp, "-t", "u1", "-m", "1",
                                   "-timeout", "20", "-timeout_error", "-nostdin", "-trace_logs",
                                   "-log_file", log_path_, "-trace_err", "-error_file", log_path_ + ".err"};
  std::vector<char*> argv;
  // The pointers point into the strings held by args, so args must stay alive until posix_spawnp
  // has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = log_path_ + ".out";
  // The order matters: fd 1 is opened on the .out file first, and only then copied onto fd 2, so
  // stdout and stderr share that file.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A failed spawn leaves pid_ at -1, so passed() returns false and the destructor does nothing.
  if (posix_spawnp(&pid_, "sipp", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// Only acts when passed() was never called, because passed() clears pid_. Otherwise it ends sipp
// and reaps it with waitpid, so no zombie is left behind.
SippCaller::~SippCaller() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// Blocks until sipp exits, which its own 20 s limit bounds. Only a normal exit with code 0 counts;
// death by a signal returns false. pid_ is cleared, so a second call returns false.
bool SippCaller::passed() {
  if (pid_ <= 0) return false;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the file as it is at the moment of the call; before passed() returns it may still be
// incomplete.
std::string SippCaller::log() const { return read_file(log_path_); }

// When the file cannot be opened, both iterators are at end and the result is empty.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rereads the whole file on each 50 ms tick, so text written before the call also counts.
bool wait_for_text(const std::string& path, const std::string& text, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sends a single datagram and reads no reply; the newline ends the command line.
void baresip_command(const std::string& line) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback(5555);
  const std::string data = line + "\n";
  sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
}

// Connects only once; on failure fd_ becomes -1, so connected() is false and wait_for() returns
// false at once.
BaresipEvents::BaresipEvents() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in to = loopback(4444);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

BaresipEvents::~BaresipEvents() {
  if (fd_ >= 0) close(fd_);
}

// seen_ keeps growing across calls, so text seen during an earlier call matches immediately, and
// text split across two reads is still found. A poll timeout or interruption loops back and
// recomputes the time left. A read of 0 bytes (the peer closed) or an error returns false.
bool BaresipEvents::wait_for(const std::string& text, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (seen_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (fd_ < 0 || left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// std::system runs the command through the shell; a non-zero exit, or a shell that cannot start,
// gives false.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

namespace {
std::string registrar_pid_file() { return run_dir() + "/pids/kamailio.pid"; }
std::string registrar_command_file() { return run_dir() + "/kam/cmdline"; }

// kill with signal 0 only checks that the process exists. A child that has exited but has not been
// reaped still exists, so its /proc state Z also counts as gone. This covers a registrar that
// start() spawned as this process's child.
bool gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  return read_file("/proc/" + std::to_string(pid) + "/status").find("State:\tZ") != std::string::npos;
}

// Both must hold: a TCP listener on 5061 (TLS) and a UDP socket on 5080. -H drops the header, so
// any output line means a socket was found.
bool listening() { return run("ss -Hltn 'sport = :5061' | grep -q . && ss -Hlun 'sport = :5080' | grep -q ."); }

// Polls a condition every 50 ms for at most 20 s.
template <class Pred>
bool poll_until(Pred done) {
  // 400 tries 50 ms apart make at most 20 s.
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
}  // namespace

// The command line is saved before the signal, because /proc/<pid> disappears once the process is
// gone. The wait also needs port 5061 to be free, so a following start() can bind it. WNOHANG
// reaps the process only if it is this process's own child. The loop gives up after 20 s without
// reporting it.
void Registrar::stop(int signal) {
  const pid_t pid = static_cast<pid_t>(std::stol(read_file(registrar_pid_file())));
  // The command line, NUL-separated, for the start that follows.
  std::ofstream(registrar_command_file(), std::ios::binary) << read_file("/proc/" + std::to_string(pid) + "/cmdline");
  kill(pid, signal);
  poll_until([&] { return gone(pid) && !run("ss -Hltn 'sport = :5061' | grep -q ."); });
  waitpid(pid, nullptr, WNOHANG);
}

// Rebuilds argv from the NUL-separated command line; with no earlier stop() the file is empty and
// the result is false. The log is opened for appending, which is why phone_registers() counts
// across restarts. The new PID replaces the recorded one. The result is true only if both ports
// are listening within 20 s.
bool Registrar::start() {
  std::vector<std::string> args;
  std::istringstream in(read_file(registrar_command_file()));
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = run_dir() + "/logs/kamailio.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return false;
  std::ofstream(registrar_pid_file()) << pid << "\n";
  return poll_until(listening);
}

// A REGISTER with no Contact header is a query: a 200 answer lists the user's current bindings
// without changing them. The socket is bound to a free port, which is then read back, so the Via
// header names the port the answer must return to. Each try waits 2 s, for at most three tries.
// The one random tag supplies the branch, the From tag and the Call-ID.
int Registrar::contacts(const std::string& user) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self = loopback(0);
  bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self);
  socklen_t len = sizeof self;
  getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string tag = std::to_string(std::random_device{}());
  const std::string request = "REGISTER sip:localhost SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(ntohs(self.sin_port)) +
                              ";branch=z9hG4bK" + tag + ";rport\r\n"
                              "Max-Forwards: 70\r\n"
                              "From: <sip:" + user + "@localhost>;tag=" + tag + "\r\n"
                              "To: <sip:" + user + "@localhost>\r\n"
                              "Call-ID: query" + tag + "@127.0.0.1\r\n"
                              "CSeq: 1 REGISTER\r\n"
                              "Content-Length: 0\r\n\r\n";
  const sockaddr_in to = loopback(5080);
  int found = -1;
  for (int attempt = 0; attempt < 3 && found < 0; ++attempt) {
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    char buf[8192];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) continue;
    const std::string answer(buf, static_cast<std::size_t>(n));
    // rfind with position 0 is a prefix test; any answer other than a 200 leads to another try.
    if (answer.rfind("SIP/2.0 200", 0) != 0) continue;
    found = 0;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
      // Both the full and the compact (m:) header forms count. Each <sip: counts once, so
      // "Contact: <sip:1001@a>, <sip:1001@b>" gives 2; a 200 with no Contact gives 0.
      if (line.rfind("Contact:", 0) != 0 && line.rfind("m:", 0) != 0) continue;
      for (std::size_t at = line.find("<sip:"); at != std::string::npos; at = line.find("<sip:", at + 1)) ++found;
    }
  }
  close(fd);
  return found;
}

// Counts every log line that holds both markers, so un-REGISTERs count too.
int Registrar::phone_registers() {
  std::istringstream log(read_file(run_dir() + "/logs/kamailio.log"));
  int count = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find("REQ REGISTER ") != std::string::npos && line.find("/tls ") != std::string::npos) ++count;
  }
  return count;
}

namespace {
// The value of the SYN counter; -1 when it cannot be read.
long syn_count() {
  // pclose closes the pipe on every return. With "packets 3 bytes 180", the text after "packets "
  // is "3 bytes 180" and stol gives 3. Without the table, nft prints nothing and the result is -1.
  std::unique_ptr<FILE, decltype(&pclose)> out(popen("nft list counter inet vn_attempts syns 2>/dev/null", "r"), &pclose);
  if (!out) return -1;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out.get()) != nullptr) text += buffer;
  const auto at = text.find("packets ");
  return at == std::string::npos ? -1 : std::stol(text.substr(at + 8));
}
}  // namespace

// The rule counts only TCP packets to port 5061 with SYN set and ACK clear, i.e. new connection
// attempts. Because the four nft commands are joined with &&, ready_ is true only when all of them
// succeed.
ConnectAttempts::ConnectAttempts()
    : ready_(run("nft add table inet vn_attempts && nft add counter inet vn_attempts syns && "
                 "nft add chain inet vn_attempts out '{ type filter hook output priority 0; }' && "
                 "nft add rule inet vn_attempts out tcp dport 5061 'tcp flags & (syn | ack) == syn' counter name syns")) {}

// Deletes the table, and with it the counter and rule, even when the set-up failed part way.
ConnectAttempts::~ConnectAttempts() { run("nft delete table inet vn_attempts"); }

// The baseline is read at the call, so earlier SYNs are not counted. The recorded times are
// sampling times, at 50 ms resolution. A rise less than 1 s after the last recorded attempt is
// merged into it, so a SYN resent at 0.1 s and 1.0 s plus one at 5.2 s give two times. A reading
// of -1 never counts as a rise. Without ready_ the result is empty.
std::vector<std::chrono::steady_clock::time_point> ConnectAttempts::wait_for(std::size_t count,
                                                                             std::chrono::seconds timeout) {
  using clock = std::chrono::steady_clock;
  std::vector<clock::time_point> attempts;
  if (!ready_) return attempts;
  const auto deadline = clock::now() + timeout;
  long seen = syn_count();
  while (attempts.size() < count && clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long now_seen = syn_count();
    if (now_seen <= seen) continue;
    seen = now_seen;
    const auto now = clock::now();
    if (attempts.empty() || now - attempts.back() >= std::chrono::seconds(1)) attempts.push_back(now);
  }
  return attempts;
}

}  // namespace vn::engine::testing
