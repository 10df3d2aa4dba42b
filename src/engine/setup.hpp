#pragma once
// The engine's life: where it reaches its servers, the folders it is pointed at, its logs, the
// set-up that starts it on its own thread, the loop that drives it there, and its part of closing
// the application.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "engine/state.hpp"
#include "shell/shell.hpp"

namespace vn::engine {

// Where the engine reaches the SIP server and the STUN server; the hosts are settings, the
// ports, the transport and loose routing are fixed.

// The SIP server's TLS port.
inline constexpr std::uint16_t SIP_SERVER_PORT = 5061;

// SIP_SERVER_ADDR: "sip:<host>:5061;transport=tls".
std::string sip_server_addr();

// SIP_ROUTE: "sip:<host>:5061;transport=tls;lr".
std::string sip_route();

// STUN_SERVER: "stun:<host>:19302".
std::string stun_server();

// The folders the engine is pointed at before it starts.

// The media plug-in folder "mediastreamer/plugins" inside the executable's folder, as a UTF-8
// text; nothing when there is no folder, or its path is not valid UTF-8 or holds a NUL byte.
std::optional<std::string> media_plugin_folder(const std::optional<std::filesystem::path>& executable_dir);

// The engine's data folder: the engine_data_dir setting when set, else "varnok-phone/engine" in
// the user's local data folder.
base::Result<std::filesystem::path> engine_data_folder();

// Creates the data folder when missing; the engine does not start without one. The text ends
// with a separator, as the engine expects of a folder.
base::Result<std::string> prepare_engine_data_folder();

// Routes the engine's own log output into the application's logger "engine", so it obeys the
// same filter and writes no lines of its own.

// Call before the first engine call; later calls change nothing.
void route_engine_logs();

// The task that drives the engine on the engine thread: one iterate step under the core lock,
// then a pause that holds no lock; never ends.
inline constexpr std::chrono::milliseconds ITERATE_INTERVAL{20};

asio::awaitable<void> iterate_loop(std::shared_ptr<LinphoneState> state);

// The shell's setup step for the engine: starts the engine thread, which creates, configures and
// starts the core, stores the shared state in LINPHONE and then drives the core; and starts the
// event forwarder. Returns without waiting for the core: commands wait for it (see linphone()),
// and a core that fails to start ends the process through the handle's fail_setup. Fails with
// "LINPHONE already initialized" when run a second time.
base::Result<void> setup_app(shell::AppHandle& app);

// The engine's part of closing the application.

// Ends every call (a BYE for a connected one) and unregisters every account, then waits until
// the engine has confirmed both (no call left, no registration still active) or `limit` has
// passed. Returns at once when the engine is not running. Needs the engine thread to go on
// iterating, so it must not run on that thread.
void shut_down(std::chrono::milliseconds limit);

}  // namespace vn::engine
