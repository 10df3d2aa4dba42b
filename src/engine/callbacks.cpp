#include "engine/callbacks.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>

#include "base/utf.hpp"

namespace vn::engine {

std::string engine_text(const char* text) { return text ? base::utf8_lossy(text) : std::string(); }

RemoteParty remote_party(const std::string& username, const std::string& display_name,
                         const std::string& full_text) {
  RemoteParty p;
  p.remote = username.empty() ? full_text : username;
  p.remote_display = display_name.empty() ? p.remote : display_name;
  return p;
}

void apply_slot_action(std::optional<LinphoneCall*>& slot, LinphoneCall* call, SlotAction action) {
  if (action == SlotAction::set) slot = call;
  if (action == SlotAction::clear && slot == call) slot.reset();
}

namespace {
RemoteParty read_remote_party(const LinphoneCall* call) {
  const LinphoneAddress* address = linphone_call_get_remote_address(call);
  if (address == nullptr) return {};
  std::string username = engine_text(linphone_address_get_username(address));
  std::string display = engine_text(linphone_address_get_display_name(address));
  std::unique_ptr<char, decltype(&std::free)> full(linphone_address_as_string(address), &std::free);
  return remote_party(username, display, engine_text(full.get()));
}
}  // namespace

namespace {
RegistrationUpkeep::Failure read_failure(const LinphoneProxyConfig* account, bool certificate_refused) {
  const LinphoneErrorInfo* error = linphone_proxy_config_get_error_info(account);
  if (error == nullptr) return {failure_cause(0, certificate_refused)};
  return {failure_cause(linphone_error_info_get_protocol_code(error), certificate_refused),
          std::chrono::seconds(std::max(0, linphone_error_info_get_retry_after(error)))};
}
}  // namespace

void note_engine_error(std::string_view domain, std::string_view message) noexcept {
  if (domain != "belle-sip" || message.find(CERTIFICATE_REFUSED_TEXT) == std::string_view::npos) return;
  if (auto s = stored_linphone()) s->certificate_refused = true;
}

void on_registration_state_changed(LinphoneCore* core, LinphoneProxyConfig* account, LinphoneRegistrationState state,
                                   const char* message) noexcept {
  auto s = stored_linphone();
  if (!s) return;
  const bool failed = state == LinphoneRegistrationFailed;
  // A refused certificate counts for the state that follows its handshake, and for no later one.
  const bool certificate_refused = s->certificate_refused.exchange(false);
  const RegistrationUpkeep::Failure failure =
      failed ? read_failure(account, certificate_refused) : RegistrationUpkeep::Failure{};
  if (!s->upkeep.on_state(core, account, state, failure, UpkeepClock::now())) return;
  s->event_tx.send(RegistrationState{std::string(registration_state_name(state)), engine_text(message),
                                     failed ? std::string(cause_name(failure.cause)) : std::string()});
}

void report_no_network(LinphoneState& state, LinphoneCore* core) {
  if (state.upkeep.wants_registration(core)) {
    state.event_tx.send(RegistrationState{"failed", NO_NETWORK_MESSAGE, std::string(cause_name(FailureCause::network))});
  }
}

void on_network_reachable(LinphoneCore* core, bool_t reachable) noexcept {
  auto s = stored_linphone();
  if (!s || reachable) return;
  report_no_network(*s, core);
}

void on_call_state_changed(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state, const char*) noexcept {
  auto s = stored_linphone();
  if (!s) return;
  // The application keeps its own call history; the engine would keep a record of every call in
  // memory for the life of the core (a few KB each, never read).
  if (state == LinphoneCallReleased) linphone_core_clear_call_logs(core);
  if (state == LinphoneCallIncomingReceived && !s->upkeep.takes_calls(core)) {
    // A signed-out phone takes no call: one that comes while the sign-out's un-REGISTER is on its
    // way, or through a binding the registrar still holds, is answered unavailable (480), and
    // none of its states reaches the current-call slot or the page.
    s->refused_calls.insert(call);
    linphone_call_decline(call, LinphoneReasonTemporarilyUnavailable);
  }
  if (s->refused_calls.contains(call)) {
    if (state == LinphoneCallReleased) s->refused_calls.erase(call);
    return;
  }
  const CallStateName name = call_state_name(state);
  if (name.slot != SlotAction::unchanged) {
    auto slot = s->current_call.lock();
    apply_slot_action(*slot, call, name.slot);
  }
  RemoteParty party = read_remote_party(call);
  s->event_tx.send(CallState{std::string(name.state), std::move(party.remote), std::move(party.remote_display)});
}

asio::awaitable<void> forward_events(shell::AppHandle& app, base::Receiver<LinphoneEvent> rx) {
  for (;;) {
    std::optional<LinphoneEvent> event = co_await rx.receive();
    if (!event) co_return;
    try {
      app.emit(kLinphoneEventName, to_json(*event));
    } catch (const std::exception&) {
      // An event that cannot be emitted is lost; the next one may still get through.
    }
  }
}

}  // namespace vn::engine
