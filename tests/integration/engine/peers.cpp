#include "peers.hpp"

#include <fstream>
#include <iterator>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_harness.hpp"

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
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = log_path_ + ".out";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawnp(&pid_, "sipp", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

SippCaller::~SippCaller() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool SippCaller::passed() {
  if (pid_ <= 0) return false;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SippCaller::log() const { return read_file(log_path_); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_for_text(const std::string& path, const std::string& text, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void baresip_command(const std::string& line) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback(5555);
  const std::string data = line + "\n";
  sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
}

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

}  // namespace vn::engine::testing
