// The desktop's sound-device watch against a real PulseAudio of the test's own, started, driven
// with pactl, stopped and started again as a desktop's would be.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop_audio.hpp"

namespace vn::platform {
namespace {

using namespace std::chrono_literals;

std::string shell_output(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> out(popen((command + " 2>&1").c_str(), "r"), &pclose);
  std::string text;
  char buf[256];
  while (out && fgets(buf, sizeof buf, out.get())) text += buf;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A PulseAudio server on a socket in a fresh folder, which this process's libpulse is pointed at
// (PULSE_SERVER) before its first use; it can be stopped and started again on the same socket.
class SoundServer {
 public:
  SoundServer() {
    char folder[] = "/tmp/vn-watch-XXXXXX";
    dir_ = mkdtemp(folder);
    socket_ = dir_ + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
  }
  ~SoundServer() {
    stop();
    std::filesystem::remove_all(dir_);
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool start() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string home = "HOME=" + dir_, runtime = "PULSE_RUNTIME_PATH=" + dir_ + "/runtime";
      const std::string native = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
      const std::string log = "--log-target=file:" + dir_ + "/pulse.log";
      char* env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(runtime.c_str()), nullptr};
      execle("/usr/bin/env", "env", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", log.c_str(), "-L", native.c_str(), "-L",
             "module-null-sink sink_name=vn_watch_fixture", static_cast<char*>(nullptr), env);
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (pactl("info").find("Server Name") != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string pactl(const std::string& args) { return shell_output("pactl -s unix:" + socket_ + " " + args); }

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// How long a change the watch sees takes to be told.
constexpr auto kToldWithin = 5s;

// The watch tries a missing or lost server again 1 s after the failure, then after twice the last
// pause each time: so a server back after being away since `away_since` is tried again within
// that time and 1 s more of its return, and then its devices are told.
std::chrono::milliseconds retried_within(std::chrono::steady_clock::time_point away_since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - away_since) + 1s +
         kToldWithin;
}

class Told {
 public:
  DesktopAudioWatch::Changed callback() {
    return [this] { ++count_; };
  }
  int count() const { return count_; }
  // Waits for a call beyond `seen`; true when one came.
  bool after(int seen, std::chrono::milliseconds limit = kToldWithin) {
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
      if (count_ > seen) return true;
      std::this_thread::sleep_for(10ms);
    }
    return count_ > seen;
  }

 private:
  std::atomic<int> count_{0};
};

TEST(DesktopAudioWatch, ToldOfDevicesAndDefaultsAcrossTheServerGoingAndComingBack) {
  SoundServer server;
  Told told;
  {
    // No server yet: the watch keeps trying, quietly.
    const auto away_since = std::chrono::steady_clock::now();
    DesktopAudioWatch watch(told.callback());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(told.count(), 0);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(told.after(0, retried_within(away_since))) << "a server that came after the watch began";
  }

  server.pactl("set-default-sink vn_watch_fixture");
  const int destroyed = told.count();
  DesktopAudioWatch watch(told.callback());
  // A device's own changes are not told; its coming is.
  server.pactl("set-sink-volume vn_watch_fixture 50%");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(told.count(), destroyed) << "at the start, or for a volume";
  const std::string module = server.pactl("load-module module-null-sink sink_name=vn_watch_late");
  EXPECT_TRUE(told.after(destroyed)) << "a sink plugged in";

  std::this_thread::sleep_for(100ms);
  int seen = told.count();
  server.pactl("set-default-sink vn_watch_late");
  EXPECT_TRUE(told.after(seen)) << "a new default sink";

  std::this_thread::sleep_for(100ms);
  seen = told.count();
  server.pactl("unload-module " + module);
  EXPECT_TRUE(told.after(seen)) << "a sink pulled out";

  std::this_thread::sleep_for(100ms);
  seen = told.count();
  const auto gone_since = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_TRUE(told.after(seen)) << "the server gone";
  seen = told.count();
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(told.after(seen, retried_within(gone_since))) << "the server back";
  std::this_thread::sleep_for(100ms);
  seen = told.count();
  server.pactl("load-module module-null-source source_name=vn_watch_mic");
  EXPECT_TRUE(told.after(seen)) << "a source plugged in after the server came back";
}

}  // namespace
}  // namespace vn::platform
