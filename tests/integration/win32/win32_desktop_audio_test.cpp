// The desktop's sound devices on the Windows API: run once beside a sound server (VN_SOUND_SERVER
// is 1, with_sound_server.sh) and once where none can be reached.

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop_audio.hpp"

namespace vn::platform {
namespace {

bool sound_server() {
  const char* value = std::getenv("VN_SOUND_SERVER");
  return value != nullptr && std::string(value) == "1";
}

// Both defaults by name beside a sound server, both empty without one, and an answer either way.
TEST(Win32DesktopAudio, DefaultsAreNamedOnlyWithASoundService) {
  // The first question loads the sound drivers, which may take longer than the wait.
  desktop_audio_defaults();
  const DesktopAudioDefaults defaults = desktop_audio_defaults();
  if (sound_server()) {
    EXPECT_FALSE(defaults.input.empty());
    EXPECT_FALSE(defaults.output.empty());
  } else {
    EXPECT_EQ(defaults.input, "");
    EXPECT_EQ(defaults.output, "");
  }
}

// Nothing is told at start; ending the watch ends its thread, registered or not.
TEST(Win32DesktopAudio, WatchTellsNothingAtStartAndEnds) {
  std::atomic<int> calls{0};
  {
    const DesktopAudioWatch watch([&] { ++calls; });
    Sleep(300);
  }
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace vn::platform
