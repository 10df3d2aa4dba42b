#pragma once
// The sound devices that calls use, kept in step with the system's: devices plugged in or pulled
// out while the application runs, the user's pick of a microphone and a speaker, and the
// desktop's default devices, which calls follow while the user has picked none.

#include <optional>
#include <string>

#include <linphone/core.h>

namespace vn::engine {

// The user's picks, as the engine's device texts; none means "the desktop's default".
struct AudioDeviceChoice {
  std::optional<std::string> input;
  std::optional<std::string> output;
};

// Reloads the engine's device list from the system, then points the engine's next calls at the
// devices to use, input and output alike: the user's pick while the system still has it (a pick
// whose device has gone is forgotten), else the desktop's default device, else the engine's own
// fallback. A `call` that exists already (an incoming one takes its devices when it arrives) is
// pointed at them too. Call with the core lock held.
void refresh_audio_devices(LinphoneCore* core, AudioDeviceChoice& choice, LinphoneCall* call = nullptr);

}  // namespace vn::engine
