#include <string_view>

#include "base/clipped_text.hpp"
#include "base/json.hpp"
#include "base/utf.hpp"
#include "engine/c_text.hpp"
#include "engine/command_checks.hpp"
#include "engine/commands.hpp"
#include "engine/engine_objects.hpp"

namespace vn::engine {

namespace {
constexpr std::u32string_view DTMF_DIGITS = U"0123456789*#ABCD";

using CallAction = LinphoneStatus (*)(LinphoneCall*);

// The common shape of accept, hold and resume: act on the current call, or reject with `none`.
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
    call = linphone_core_invite_address(*core, parsed.get());
  }
  if (call == nullptr) return base::fail("Could not initiate call");
  return base::Json();
}

base::Result<base::Json> cmd_accept() { return on_current_call("No incoming call", linphone_call_accept); }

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

}  // namespace vn::engine
