/*
 * Implements the sound-device and microphone commands: each one fetches the engine state, answers
 * with the not-initialized error when there is none, and otherwise holds the core lock across its
 * engine calls before returning an empty JSON value or the device array.
 */
#include "base/json.hpp"
#include "base/utf.hpp"
#include "engine/c_text.hpp"
#include "engine/command_checks.hpp"
#include "engine/commands.hpp"

namespace vn::engine {

namespace {
const char* device_kind(bool can_capture, bool can_playback) {
  if (can_capture && !can_playback) return "input";
  if (!can_capture && can_playback) return "output";
  return "both";  // both, and also neither
}

using SetDevice = LinphoneStatus (*)(LinphoneCore*, const char*);

// Shared by both setters: the id must pass c_text, so an id holding a NUL byte gives the NUL-byte
// error and the engine is never called.
base::Result<base::Json> set_device(const std::string& id, SetDevice set) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto text = c_text(id);
  if (!text) return std::move(text).take_error();
  set(*core, text->c_str());
  return base::Json();
}
}  // namespace

base::Result<base::Json> cmd_list_audio_devices() {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  base::Json devices = base::Json::array();
  bctbx_list_t* list = linphone_core_get_sound_devices_list(*core);
  for (bctbx_list_t* node = list; node != nullptr; node = bctbx_list_next(node)) {
    const auto* device = static_cast<const char*>(bctbx_list_get_data(node));
    if (device == nullptr) continue;
    // The engine's name serves as both "id" and "name", so the id the page sends back to a setter
    // is this same text.
    const std::string name = base::utf8_lossy(device);
    const bool capture = linphone_core_sound_device_can_capture(*core, device) != 0;
    const bool playback = linphone_core_sound_device_can_playback(*core, device) != 0;
    devices.push_back({{"id", name}, {"name", name}, {"kind", device_kind(capture, playback)}});
  }
  bctbx_list_free(list);  // the names stay the core's
  return devices;
}

base::Result<base::Json> cmd_set_input_device(const std::string& id) {
  return set_device(id, linphone_core_set_capture_device);
}

base::Result<base::Json> cmd_set_output_device(const std::string& id) {
  return set_device(id, linphone_core_set_playback_device);
}

base::Result<base::Json> cmd_set_mute(bool on) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  // Muting turns the microphone off, so the flag is inverted: on true gives 0.
  linphone_core_enable_mic(*core, on ? 0 : 1);
  return base::Json();
}

}  // namespace vn::engine
