#pragma once
// How engine events reach the page. The three engine callbacks run inside engine calls, on the
// calling thread, while that caller holds the core lock: besides sending on the channel they tell
// the registration upkeep what happened, and the call callback takes the current-call lock and
// drops the engine's call logs. The event forwarder, on the engine thread, hands each event on to
// the page.

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <linphone/core.h>

#include "base/channel.hpp"
#include "engine/state.hpp"
#include "shell/shell.hpp"

namespace vn::engine {

// Only the states of the core's current account reach the page, with the cause of a "failed";
// those of earlier accounts being ended do not.
void on_registration_state_changed(LinphoneCore* core, LinphoneProxyConfig* config,
                                   LinphoneRegistrationState state, const char* message) noexcept;

void on_call_state_changed(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state,
                           const char* message) noexcept;

// The engine holds every REGISTER back while it cannot reach the server and reports no
// registration state meanwhile: the page would wait on a sign-in without end, or show a
// registration that cannot work. So while the server is out of reach, each account that should be
// registered is reported as "failed" with NO_NETWORK_MESSAGE and the cause "network"; when it is
// in reach again, the engine registers it by itself, and the network monitor's callback
// (setup.cpp) has the upkeep retry at once what waited.
inline constexpr const char* NO_NETWORK_MESSAGE = "Network unreachable";

void on_network_reachable(LinphoneCore* core, bool_t reachable) noexcept;

// The engine fails a REGISTER whose TLS handshake refused the server's certificate as it fails
// any I/O error (503, "io error"), and tells the handshake's outcome only in its log; this is the
// text of that record, whose sight the next registration state takes as its cause "untrusted".
inline constexpr std::string_view CERTIFICATE_REFUSED_TEXT = "Certificate verification failed";

// Takes note of an error record of the engine (domain, text): a refused server certificate.
// Called from the engine's log on whichever thread logs.
void note_engine_error(std::string_view domain, std::string_view message) noexcept;

// Sends the "failed" registration state of NO_NETWORK_MESSAGE when an account of the core should
// be registered. Under the core lock.
void report_no_network(LinphoneState& state, LinphoneCore* core);

// The current-call slot after `call` reported a state with this action. A clearing state empties
// the slot only when it concerns the call held there: the end of another call must not leave
// the current one out of reach of the call commands.
void apply_slot_action(std::optional<LinphoneCall*>& slot, LinphoneCall* call, SlotAction action);

struct RemoteParty {
  std::string remote;
  std::string remote_display;
};

// The user name when not empty, else the full address text; the display name when not empty,
// else the same text as remote.
RemoteParty remote_party(const std::string& username, const std::string& display_name,
                         const std::string& full_text);

// An engine text as UTF-8 (invalid sequences become U+FFFD); null is the empty text.
std::string engine_text(const char* text);

// The event forwarder: hands each engine event to the page as "linphone:event", in the order the
// callbacks sent them, until the channel closes.
inline constexpr const char* kLinphoneEventName = "linphone:event";

// `app` lives as long as the process.
asio::awaitable<void> forward_events(shell::AppHandle& app, base::Receiver<LinphoneEvent> rx);

}  // namespace vn::engine
