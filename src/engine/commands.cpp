#include "engine/commands.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

#include <linphone/core.h>

#include "base/clipped_text.hpp"
#include "base/json.hpp"
#include "base/utf.hpp"
#include "engine/audio_devices.hpp"
#include "engine/callbacks.hpp"
#include "engine/engine_objects.hpp"
#include "engine/setup.hpp"
#include "engine/state.hpp"

namespace vn::engine {

base::Result<std::string> c_text(std::string_view text) {
  if (const std::size_t at = text.find('\0'); at != std::string_view::npos) return base::fail(nul_byte_message(at));
  return std::string(text);
}

// The checks that the commands share.
namespace {
// No engine state: set-up never ran, or the engine it began did not come up in time.
base::Error not_initialized() {
  return base::fail(linphone_claimed() ? "Linphone did not start in time" : "Linphone not initialized");
}

// The engine's address parser takes time that grows much faster than the text (a 1 kB user
// part takes about half a second, 4 kB over ten) and holds the core lock all the while. A SIP
// address has no business being longer than this; a longer text never reaches the parser and is
// refused as an address the engine cannot read.
constexpr std::size_t kMaxAddressBytes = 256;

// A copy of the current call; the current-call lock is released before it is returned, so no
// engine call is ever made while holding it.
std::optional<LinphoneCall*> copy_current_call(LinphoneState& state) {
  auto slot = state.current_call.lock();
  return *slot;
}
}  // namespace

// Calls.

namespace {
constexpr std::u32string_view DTMF_DIGITS = U"0123456789*#ABCD";

using CallAction = LinphoneStatus (*)(LinphoneCall*);

// The common shape of hold and resume: act on the current call, or reject with `none`.
base::Result<base::Json> on_current_call(const char* none, CallAction action) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto call = copy_current_call(*state);
  if (!call) return base::fail(none);
  action(*call);
  return base::Json();
}

using ForwardAction = LinphoneStatus (*)(LinphoneCore*, LinphoneCall*, const char*);

// The common shape of transfer and redirect: the engine's refusal is reported with its code.
base::Result<base::Json> forward_current_call(const std::string& target, const char* none, const char* failed,
                                              ForwardAction action) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto call = copy_current_call(*state);
  if (!call) return base::fail(none);
  auto text = c_text(target);
  if (!text) return std::move(text).take_error();
  // An over-long target is refused as the engine refuses one it cannot read.
  const LinphoneStatus result = text->size() > kMaxAddressBytes ? -1 : action(*core, *call, text->c_str());
  if (result != 0) {
    return base::fail(std::string(failed) + std::to_string(result) + ")");
  }
  return base::Json();
}

bool has_host(const LinphoneAddress* address) {
  const char* host = linphone_address_get_domain(address);
  return host != nullptr && *host != '\0';
}

// The engine crashes when asked to transfer to a target that it cannot read as an address (the
// empty text, for one); such a target is refused as the engine refuses a transfer, with -1.
LinphoneStatus transfer(LinphoneCore* core, LinphoneCall* call, const char* target) {
  if (!AddressPtr(linphone_core_interpret_url(core, target))) return -1;
  return linphone_call_transfer(call, target);
}

LinphoneStatus redirect(LinphoneCore*, LinphoneCall* call, const char* target) {
  return linphone_call_redirect(call, target);
}
}  // namespace

base::Result<base::Json> cmd_call(const std::string& address) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto text = c_text(address);
  if (!text) return std::move(text).take_error();
  if (address.size() > kMaxAddressBytes) return base::fail("Invalid SIP address: " + base::clipped(address));
  LinphoneCall* call = nullptr;
  {
    AddressPtr parsed(linphone_factory_create_address(linphone_factory_get(), text->c_str()));
    // The empty text parses as an address with no host, which the engine crashes on when invited.
    if (!parsed || !has_host(parsed.get())) return base::fail("Invalid SIP address: " + address);
    // With no credentials the engine cannot answer the proxy's challenge of the INVITE, and then
    // never ends the call: it waits for credentials, and even a hang-up leaves it in the core
    // (ended, never released), where it blocks every later call. So no call starts then.
    if (linphone_core_get_auth_info_list(*core) != nullptr) call = linphone_core_invite_address(*core, parsed.get());
  }
  if (call == nullptr) return base::fail("Could not initiate call");
  return base::Json();
}

base::Result<base::Json> cmd_accept() {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto call = copy_current_call(*state);
  if (!call) return base::fail("No incoming call");
  linphone_call_accept(*call);
  return base::Json();
}

base::Result<base::Json> cmd_hangup() {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  if (auto call = copy_current_call(*state)) linphone_call_terminate(*call);
  return base::Json();
}

base::Result<base::Json> cmd_hold() { return on_current_call("No active call", linphone_call_pause); }

base::Result<base::Json> cmd_resume() { return on_current_call("No held call", linphone_call_resume); }

base::Result<base::Json> cmd_send_dtmf(char32_t digit) {
  if (DTMF_DIGITS.find(digit) == std::u32string_view::npos) return base::fail("Invalid DTMF digit: " + base::char_to_utf8(digit));
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto call = copy_current_call(*state);
  if (!call) return base::fail("No active call");
  linphone_call_send_dtmf(*call, static_cast<char>(digit));
  return base::Json();
}

base::Result<base::Json> cmd_transfer(const std::string& target) {
  return forward_current_call(target, "No active call", "Transfer failed (code ", transfer);
}

base::Result<base::Json> cmd_redirect(const std::string& target) {
  return forward_current_call(target, "No incoming call", "Redirect failed (code ", redirect);
}

// Accounts and their registration.

base::Result<base::Json> cmd_register(const std::string& domain, const std::string& extension,
                                      const std::string& password) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  LinphoneFactory* factory = linphone_factory_get();

  auto identity = c_text("sip:" + extension + "@" + domain);
  if (!identity) return std::move(identity).take_error();
  if (identity->size() > kMaxAddressBytes) return base::fail("Invalid SIP identity address");
  AddressPtr address(linphone_factory_create_address(factory, identity->c_str()));
  if (!address) return base::fail("Invalid SIP identity address");
  auto secret = c_text(password);
  if (!secret) return std::move(secret).take_error();

  // A sign-out still waiting for the registrar's answer ends now, and every earlier account is
  // ended, before the new account comes: one account at a time.
  state->upkeep.finish_sign_out(*core);
  state->upkeep.end_earlier_accounts(*core, UpkeepClock::now());
  {
    AuthInfoPtr auth(linphone_factory_create_auth_info(factory, extension.c_str(), nullptr, secret->c_str(), nullptr,
                                                       nullptr, domain.c_str()));
    linphone_core_add_auth_info(*core, auth.get());
  }

  ProxyConfigPtr config(linphone_core_create_proxy_config(*core));
  linphone_proxy_config_edit(config.get());
  linphone_proxy_config_set_identity_address(config.get(), address.get());
  linphone_proxy_config_set_server_addr(config.get(), sip_server_addr().c_str());
  linphone_proxy_config_set_route(config.get(), sip_route().c_str());
  linphone_proxy_config_enable_register(config.get(), 0);
  linphone_proxy_config_done(config.get());
  state->upkeep.add_account(*core, config.get());
  // A Connect is the user's retry: the server is judged afresh, and a server found registers the
  // account at once. Meanwhile a lack of network is reported, so the sign-in does not wait blind.
  if (state->judge_network) state->judge_network();
  if (!linphone_core_is_network_reachable(*core)) report_no_network(*state, *core);
  return base::Json();
}

base::Result<base::Json> cmd_unregister() {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  // The credentials stay until the registrar has answered the un-REGISTER, which it may
  // challenge; the iterate step removes the accounts and credentials then.
  state->upkeep.begin_sign_out(*core, UpkeepClock::now());
  return base::Json();
}

// Sound devices and the microphone.

namespace {
const char* device_kind(bool can_capture, bool can_playback) {
  if (can_capture && !can_playback) return "input";
  if (!can_capture && can_playback) return "output";
  return "both";  // both, and also neither
}

using SetDevice = LinphoneStatus (*)(LinphoneCore*, const char*);

// The pick holds for the next calls for as long as its device is there (take_in_device_changes).
base::Result<base::Json> set_device(const std::string& id, std::optional<std::string> AudioDeviceChoice::*pick,
                                    SetDevice set) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  auto text = c_text(id);
  if (!text) return std::move(text).take_error();
  state->audio_choice.*pick = *text;
  set(*core, text->c_str());
  return base::Json();
}
}  // namespace

base::Result<base::Json> cmd_list_audio_devices() {
  auto state = linphone();
  if (!state) return not_initialized();
  // The engine thread reloads the devices as they come and go: a change already told is waited for.
  state->device_changes.wait_taken_in(DEVICE_CHANGE_WAIT);
  auto core = state->core.lock();
  base::Json devices = base::Json::array();
  bctbx_list_t* list = linphone_core_get_sound_devices_list(*core);
  for (bctbx_list_t* node = list; node != nullptr; node = bctbx_list_next(node)) {
    const auto* device = static_cast<const char*>(bctbx_list_get_data(node));
    if (device == nullptr) continue;
    const std::string name = base::utf8_lossy(device);
    const bool capture = linphone_core_sound_device_can_capture(*core, device) != 0;
    const bool playback = linphone_core_sound_device_can_playback(*core, device) != 0;
    devices.push_back({{"id", name}, {"name", name}, {"kind", device_kind(capture, playback)}});
  }
  bctbx_list_free(list);  // the names stay the core's
  return devices;
}

base::Result<base::Json> cmd_set_input_device(const std::string& id) {
  return set_device(id, &AudioDeviceChoice::input, linphone_core_set_capture_device);
}

base::Result<base::Json> cmd_set_output_device(const std::string& id) {
  return set_device(id, &AudioDeviceChoice::output, linphone_core_set_playback_device);
}

base::Result<base::Json> cmd_set_mute(bool on) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  linphone_core_enable_mic(*core, on ? 0 : 1);
  return base::Json();
}

}  // namespace vn::engine
