#pragma once
// The sound devices that calls use, kept in step with the system's: devices plugged in or pulled
// out while the application runs, the user's pick of a microphone and a speaker, and the
// desktop's default devices, which calls follow while the user has picked none.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <linphone/core.h>

#include "platform/desktop_audio.hpp"

namespace vn::engine {

// The user's picks, as the engine's device texts; none means "the desktop's default".
struct AudioDeviceChoice {
  std::optional<std::string> input;
  std::optional<std::string> output;
};

// Reloads the engine's device list from the system, then points the engine's next calls at the
// devices to use, input and output alike: the user's pick while the system still has it (a pick
// whose device has gone is forgotten), else the desktop's default device (`desktop`, asked for
// before the core lock is taken), else the engine's own fallback. A `call` that exists already
// (an incoming one takes its devices when it arrives) is pointed at them too. Call with the core
// lock held.
void refresh_audio_devices(LinphoneCore* core, AudioDeviceChoice& choice, const platform::DesktopAudioDefaults& desktop,
                           LinphoneCall* call = nullptr);

// The desktop's device changes: those it has told of and those the engine has taken in, so that
// a reader of the device list can wait for the changes told before it.
class DeviceChanges {
 public:
  void told();
  std::uint64_t told_so_far();
  // The engine's devices are in step with the first `count` changes told.
  void taken_in(std::uint64_t count);
  bool all_taken_in();
  // Waits, at most `limit`, until every change told so far is taken in; false when time ran out.
  bool wait_taken_in(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable taken_in_cv_;
  std::uint64_t told_ = 0;
  std::uint64_t taken_in_ = 0;
};

// How long a reader of the device list waits for a change to be taken in: a reload asks the
// desktop for its defaults (DESKTOP_AUDIO_WAIT at most) beside the engine's own reload.
inline constexpr std::chrono::milliseconds DEVICE_CHANGE_WAIT{1000};

}  // namespace vn::engine
