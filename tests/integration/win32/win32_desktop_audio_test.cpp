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

// Wine's sound driver tells of one change only: a new default picked in its settings (winecfg),
// which it keeps in the registry. It tells of no device coming or going.
constexpr const wchar_t* kWineDriverKey = L"Software\\Wine\\Drivers\\winepulse.drv";

void pick_default_output(const std::wstring& name) {
  RegSetKeyValueW(HKEY_CURRENT_USER, kWineDriverKey, L"DefaultOutput", REG_SZ, name.c_str(),
                  static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
}

bool told_within_5s(const std::atomic<int>& calls) {
  for (int waited = 0; waited < 5000 && calls.load() == 0; waited += 10) Sleep(10);
  return calls.load() > 0;
}

// The watch is registered by the time it is made: a change right after is told, each time.
TEST(Win32DesktopAudio, ADefaultPickedRightAfterTheWatchIsMadeIsTold) {
  if (!sound_server()) GTEST_SKIP() << "Wine tells of a new default through its PulseAudio driver only";
  // The first question loads the sound drivers, which may take longer than the watch waits.
  desktop_audio_defaults();
  for (int round = 1; round <= 4; ++round) {
    std::atomic<int> calls{0};
    const DesktopAudioWatch watch([&] { ++calls; });
    pick_default_output(L"Varnok pick " + std::to_wstring(round));
    EXPECT_TRUE(told_within_5s(calls)) << "round " << round;
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kWineDriverKey, L"DefaultOutput");
}

}  // namespace
}  // namespace vn::platform
