#include <gtest/gtest.h>

#include <string>

#include "engine/commands.hpp"
#include "engine_harness.hpp"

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
    if (!capture && !playback) EXPECT_EQ(d["kind"], "both") << list->dump();
  }
}

}  // namespace
}  // namespace vn::engine::testing
