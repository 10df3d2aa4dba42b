#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/commands.hpp"
#include "engine/state.hpp"
#include "engine_harness.hpp"
#include "peers.hpp"

namespace vn::engine::testing {
namespace {

using base::Json;

const Json* find_device(const Json& list, const std::string& part) {
  for (const auto& d : list) {
    if (d["id"].get<std::string>().find(part) != std::string::npos) return &d;
  }
  return nullptr;
}

TEST(AudioDevices, NullDevicesOfTheSoundServerAreListedWithTheirKind) {
  auto list = cmd_list_audio_devices();
  ASSERT_TRUE(list.ok());
  const Json* source = find_device(*list, "VarnokNullSource");
  const Json* sink = find_device(*list, "VarnokNullSink");
  ASSERT_TRUE(source) << list->dump();
  ASSERT_TRUE(sink) << list->dump();
  EXPECT_EQ((*source)["kind"], "input");
  EXPECT_EQ((*sink)["kind"], "output");
  for (const auto& d : *list) {
    EXPECT_EQ(d["name"], d["id"]);
    EXPECT_EQ(std::vector<std::string>({"id", "name", "kind"}),
              (std::vector<std::string>{d.begin().key(), std::next(d.begin()).key(), std::next(d.begin(), 2).key()}));
  }

  const std::string input = (*source)["id"], output = (*sink)["id"];
  ASSERT_TRUE(cmd_set_input_device(input).ok());
  ASSERT_TRUE(cmd_set_output_device(output).ok());
  with_core([&](LinphoneCore* core) {
    EXPECT_EQ(linphone_core_get_capture_device(core), input);
    EXPECT_EQ(linphone_core_get_playback_device(core), output);
  });
}

// The harness's sound server, driven as the user's desktop would be; the command's output, trimmed.
// A command that changes the devices returns once the engine's watch has been told of its changes
// (5 s at most): the sound server answers the command before it sends its change events, and the
// list is current from the telling on, not from the server's answer.
std::string pactl(const std::string& args) {
  const auto state = linphone();
  const std::uint64_t told_before = state ? state->device_changes.told_so_far() : 0;
  const std::string command = "pactl -s unix:" + run_dir() + "/pulse/native " + args + " 2>&1";
  std::string text;
  {
    std::unique_ptr<FILE, decltype(&pclose)> out(popen(command.c_str(), "r"), &pclose);
    char buf[256];
    while (out && fgets(buf, sizeof buf, out.get())) text += buf;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const bool changes = args.starts_with("load-module") || args.starts_with("unload-module") ||
                       args.starts_with("set-default");
  if (!state || !changes) return text;
  // One command makes a burst of events (a sink, its monitor, the server's new default): the
  // telling is over once no further change has come for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::uint64_t told = told_before;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::uint64_t now = state->device_changes.told_so_far();
    if (now != told_before && now == told) break;
    told = now;
  }
  return text;
}

// A sink plugged in while the engine runs, pulled out again at the latest when it goes.
class LateSink {
 public:
  LateSink() : module_(pactl("load-module module-null-sink sink_name=vk_late_sink "
                             "sink_properties=device.description=VarnokLateSink")) {}
  ~LateSink() { unplug(); }
  void unplug() {
    if (!module_.empty()) pactl("unload-module " + module_);
    module_.clear();
  }

 private:
  std::string module_;
};

std::string listed_id(const std::string& part) {
  auto list = cmd_list_audio_devices();
  if (!list.ok()) return "error: " + list.error();
  const Json* device = find_device(*list, part);
  return device ? (*device)["id"].get<std::string>() : "";
}

// The speaker the engine's next call opens.
std::string next_output() {
  std::string id;
  with_core([&](LinphoneCore* core) { id = linphone_audio_device_get_id(linphone_core_get_default_output_audio_device(core)); });
  return id;
}

// The speaker of the next call once the engine has followed the desktop's last change (5 s at
// most), or what it is when that time is up.
std::string next_output_once_followed(const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string id = next_output();
  while (id != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    id = next_output();
  }
  return id;
}

TEST(AudioDevices, ListedWhenReadAndTheDesktopDefaultFollowedWhileNoPickedDeviceIsThere) {
  const std::string fixture_sink = listed_id("VarnokNullSink");
  ASSERT_FALSE(fixture_sink.empty());
  EXPECT_EQ(listed_id("VarnokLateSink"), "") << "before it is plugged in";
  std::string late_sink;
  {
    LateSink late;
    late_sink = listed_id("VarnokLateSink");
    ASSERT_FALSE(late_sink.empty()) << "plugged in after the engine started";

    // Nothing picked: the desktop's default, as it changes.
    pactl("set-default-sink vk_late_sink");
    listed_id("");
    EXPECT_EQ(next_output_once_followed(late_sink), late_sink);
    pactl("set-default-sink vk_null_sink");
    listed_id("");
    EXPECT_EQ(next_output_once_followed(fixture_sink), fixture_sink);

    // A pick holds against the desktop's default while its device is there.
    ASSERT_TRUE(cmd_set_output_device(late_sink).ok());
    listed_id("");
    EXPECT_EQ(next_output_once_followed(late_sink), late_sink);
    late.unplug();
    EXPECT_EQ(listed_id("VarnokLateSink"), "") << "pulled out";
    EXPECT_EQ(next_output_once_followed(fixture_sink), fixture_sink);
  }
  // The pick of a device that went is forgotten: plugged in again, the desktop's default stands.
  LateSink again;
  EXPECT_EQ(listed_id("VarnokLateSink"), late_sink);
  EXPECT_EQ(next_output_once_followed(fixture_sink), fixture_sink);
}

// The speaker of the one call the engine has.
std::string call_output() {
  std::string id = "no call";
  with_core([&](LinphoneCore* core) {
    const bctbx_list_t* calls = linphone_core_get_calls(core);
    if (calls == nullptr) return;
    const LinphoneAudioDevice* device = linphone_call_get_output_audio_device(static_cast<LinphoneCall*>(calls->data));
    id = device ? linphone_audio_device_get_id(device) : "none";
  });
  return id;
}

// A new default that comes while a call rings is the speaker the answered call opens, though the
// answer itself reloads nothing.
TEST(AudioDevices, ACallRingingWhileTheDesktopDefaultChangesIsAnsweredOnTheNewDefault) {
  ASSERT_TRUE(register_1001()) << app().history();
  baresip_command("/dial sip:1001@127.0.0.1");
  ASSERT_TRUE(app().next_call_state("incoming")) << app().history();
  LateSink late;
  pactl("set-default-sink vk_late_sink");
  const std::string late_sink = listed_id("VarnokLateSink");
  ASSERT_FALSE(late_sink.empty());
  ASSERT_TRUE(cmd_accept().ok());
  EXPECT_TRUE(app().next_call_state("running")) << app().history();
  EXPECT_EQ(call_output(), late_sink);
  pactl("set-default-sink vk_null_sink");
  ASSERT_TRUE(cmd_hangup().ok());
  EXPECT_TRUE(wait_no_calls());
}

// The harness's sound server stopped (SIGSTOP) for as long as this lives, as a server that hangs:
// what it sent before is out, and nothing asked of it now is answered.
class StoppedSoundServer {
 public:
  StoppedSoundServer() {
    std::ifstream(run_dir() + "/pids/pulseaudio.pid") >> pid_;
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~StoppedSoundServer() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  StoppedSoundServer(const StoppedSoundServer&) = delete;
  StoppedSoundServer& operator=(const StoppedSoundServer&) = delete;

  bool stopped() const { return pid_ > 0; }

  // Waits (5 s at most) until a client has connected to the stopped server, which takes no
  // connection in: one is left waiting on its socket (ss's Recv-Q of the listening socket).
  bool client_waiting() const {
    const std::string command = "ss -xlnH src " + run_dir() + "/pulse/native";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      std::unique_ptr<FILE, decltype(&pclose)> out(popen(command.c_str(), "r"), &pclose);
      char line[512];
      std::string kind, state;
      int waiting = 0;
      if (out && fgets(line, sizeof line, out.get()) && (std::istringstream(line) >> kind >> state >> waiting) &&
          waiting > 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

 private:
  pid_t pid_ = 0;
};

// A device plugged in while a call rings: the engine thread asks the desktop for its defaults,
// which a hung sound server answers only at the bound, and the call can be declined meanwhile.
// (The engine's own reload that follows waits for the server as long as it hangs, and so does an
// answer, which opens the call's sound on it: neither can be shown here.)
TEST(AudioDevices, ACallIsDeclinedWhileTheDesktopIsAskedOfADeviceChangeAndTheSoundServerHangs) {
  ASSERT_TRUE(register_1001()) << app().history();
  // The engine thread is held from the ringing on, so that it takes the change in only once the
  // server is stopped.
  app().hold_after_call_state("incoming");
  struct Release {
    ~Release() { app().release(); }
  } const release_at_the_latest;
  baresip_command("/dial sip:1001@127.0.0.1");
  ASSERT_TRUE(app().held()) << app().history();
  LateSink late;
  std::optional<StoppedSoundServer> server(std::in_place);
  app().release();
  ASSERT_TRUE(server->stopped());
  // The engine thread asks the desktop first; the command is sent while that question waits.
  EXPECT_TRUE(server->client_waiting()) << "the engine thread did not ask the desktop";

  auto declined = std::async(std::launch::async, [] { return cmd_hangup(); });
  const bool answered = declined.wait_for(kEventTimeout) == std::future_status::ready;
  server.reset();
  EXPECT_TRUE(answered) << "cmd_hangup waited for the sound server";
  EXPECT_TRUE(declined.get().ok());
  EXPECT_TRUE(wait_no_calls());
}

// Run with the sound server out of reach (a ctest entry of its own).
TEST(NoSoundServer, OnlyTheEnginesFallbackIsListed) {
  auto list = cmd_list_audio_devices();
  ASSERT_TRUE(list.ok());
  for (const auto& d : *list) {
    EXPECT_EQ(d["id"].get<std::string>().find("PulseAudio"), std::string::npos) << list->dump();
    bool capture = false, playback = false;
    with_core([&](LinphoneCore* core) {
      const std::string id = d["id"];
      capture = linphone_core_sound_device_can_capture(core, id.c_str());
      playback = linphone_core_sound_device_can_playback(core, id.c_str());
    });
    if (!capture && !playback) {
      EXPECT_EQ(d["kind"], "both") << list->dump();
    }
  }
}

}  // namespace
}  // namespace vn::engine::testing
