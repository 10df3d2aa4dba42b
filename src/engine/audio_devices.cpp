#include "engine/audio_devices.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/engine_objects.hpp"

namespace vn::engine {

namespace {

// One direction of sound: which devices serve it, where the user's pick and the desktop's default
// for it are kept, and how the engine's choice for the next calls and for one call is read and set.
struct Direction {
  LinphoneAudioDeviceCapabilities capability;
  std::optional<std::string> AudioDeviceChoice::*pick;
  std::string platform::DesktopAudioDefaults::*desktop;
  void (*set_default)(LinphoneCore*, LinphoneAudioDevice*);
  const LinphoneAudioDevice* (*get_default)(const LinphoneCore*);
  void (*set_for_call)(LinphoneCall*, LinphoneAudioDevice*);
};

constexpr Direction kDirections[] = {
    {LinphoneAudioDeviceCapabilityRecord, &AudioDeviceChoice::input, &platform::DesktopAudioDefaults::input,
     linphone_core_set_default_input_audio_device, linphone_core_get_default_input_audio_device,
     linphone_call_set_input_audio_device},
    {LinphoneAudioDeviceCapabilityPlay, &AudioDeviceChoice::output, &platform::DesktopAudioDefaults::output,
     linphone_core_set_default_output_audio_device, linphone_core_get_default_output_audio_device,
     linphone_call_set_output_audio_device},
};

using DeviceText = const char* (*)(const LinphoneAudioDevice*);

// The first device of the list that serves `direction` and whose text (`text_of`) is `wanted`.
LinphoneAudioDevice* find_device(const AudioDeviceList& devices, const Direction& direction, DeviceText text_of,
                                 const std::string& wanted) {
  for (const bctbx_list_t* node = devices.get(); node != nullptr; node = bctbx_list_next(node)) {
    auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(node));
    if (!linphone_audio_device_has_capability(device, direction.capability)) continue;
    const char* text = text_of(device);
    if (text != nullptr && wanted == text) return device;
  }
  return nullptr;
}

}  // namespace

void refresh_audio_devices(LinphoneCore* core, AudioDeviceChoice& choice, const platform::DesktopAudioDefaults& desktop,
                           LinphoneCall* call) {
  // The engine reads the system's devices only when asked to: at its start and here.
  linphone_core_reload_sound_devices(core);
  const AudioDeviceList devices(linphone_core_get_extended_audio_devices(core));
  for (const Direction& direction : kDirections) {
    std::optional<std::string>& pick = choice.*direction.pick;
    LinphoneAudioDevice* use = nullptr;
    if (pick) {
      use = find_device(devices, direction, linphone_audio_device_get_id, *pick);
      if (use == nullptr) pick.reset();
    }
    if (use == nullptr) {
      // The engine lists a device under the name the desktop shows for it.
      const std::string& name = desktop.*direction.desktop;
      if (!name.empty()) use = find_device(devices, direction, linphone_audio_device_get_device_name, name);
    }
    if (use != nullptr) {
      direction.set_default(core, use);
    } else if (const LinphoneAudioDevice* fallback = direction.get_default(core); fallback != nullptr) {
      // With neither, the engine's own choice stands: after the reload, a device that is there.
      use = find_device(devices, direction, linphone_audio_device_get_id, linphone_audio_device_get_id(fallback));
    }
    if (call != nullptr && use != nullptr) direction.set_for_call(call, use);
  }
}

void DeviceChanges::told() {
  std::lock_guard lock(mutex_);
  ++told_;
}

std::uint64_t DeviceChanges::told_so_far() {
  std::lock_guard lock(mutex_);
  return told_;
}

void DeviceChanges::taken_in(std::uint64_t count) {
  {
    std::lock_guard lock(mutex_);
    taken_in_ = std::max(taken_in_, count);
  }
  taken_in_cv_.notify_all();
}

bool DeviceChanges::all_taken_in() {
  std::lock_guard lock(mutex_);
  return taken_in_ >= told_;
}

bool DeviceChanges::wait_taken_in(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t wanted = told_;
  return taken_in_cv_.wait_for(lock, limit, [&] { return taken_in_ >= wanted; });
}

}  // namespace vn::engine
