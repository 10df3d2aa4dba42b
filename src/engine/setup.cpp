#include "engine/setup.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <linphone/core.h>
#include <spdlog/spdlog.h>

#include "base/channel.hpp"
#include "base/runtime.hpp"
#include "base/settings.hpp"
#include "base/utf.hpp"
#include "engine/audio_devices.hpp"
#include "engine/callbacks.hpp"
#include "engine/engine_objects.hpp"
#include "engine/root_ca.hpp"
#include "engine/state.hpp"
#include "platform/desktop_audio.hpp"
#include "platform/known_folders.hpp"
#include "platform/network_monitor.hpp"
#include "platform/system_error.hpp"
#include "platform/this_process.hpp"

namespace vn::engine {

std::string sip_server_addr() {
  return "sip:" + base::setting(base::Setting::sip_host) + ":" + std::to_string(SIP_SERVER_PORT) + ";transport=tls";
}

std::string sip_route() { return sip_server_addr() + ";lr"; }

std::string stun_server() { return "stun:" + base::setting(base::Setting::stun_host) + ":19302"; }

std::optional<std::string> media_plugin_folder(const std::optional<std::filesystem::path>& executable_dir) {
  if (!executable_dir || executable_dir->empty()) return std::nullopt;
  const std::string folder = (*executable_dir / "mediastreamer" / "plugins").native();
  if (folder.find('\0') != std::string::npos || base::utf8_lossy(folder) != folder) return std::nullopt;
  return folder;
}

base::Result<std::filesystem::path> engine_data_folder() {
  if (std::string seam = base::setting(base::Setting::engine_data_dir); !seam.empty()) return std::filesystem::path(seam);
  auto folder = platform::app_data_folder();
  if (!folder) return base::fail("No folder for the engine's data: " + folder.error());
  return *folder / "engine";
}

base::Result<std::string> prepare_engine_data_folder() {
  auto folder = engine_data_folder();
  if (!folder) return std::move(folder).take_error();
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    return base::fail("Could not create the engine's data folder " + folder->string() + ": " +
                      platform::system_error_text(ec.value()));
  }
  std::string text = folder->string();
  if (text.back() != '/') text += '/';
  return text;
}

namespace {
spdlog::level::level_enum to_spdlog(LinphoneLogLevel level) {
  switch (level) {
    case LinphoneLogLevelDebug: return spdlog::level::debug;
    case LinphoneLogLevelTrace: return spdlog::level::trace;
    case LinphoneLogLevelMessage: return spdlog::level::info;
    case LinphoneLogLevelWarning: return spdlog::level::warn;
    case LinphoneLogLevelError: return spdlog::level::err;
    case LinphoneLogLevelFatal: return spdlog::level::critical;
  }
  return spdlog::level::info;
}

// The engine levels that the logger lets through, so the engine formats no record it drops.
unsigned int engine_mask(const spdlog::logger& logger) {
  unsigned int mask = 0;
  for (LinphoneLogLevel l : {LinphoneLogLevelDebug, LinphoneLogLevelTrace, LinphoneLogLevelMessage,
                             LinphoneLogLevelWarning, LinphoneLogLevelError, LinphoneLogLevelFatal}) {
    if (logger.should_log(to_spdlog(l))) mask |= l;
  }
  return mask;
}

constexpr const char* kLoggerName = "engine";

void write(LinphoneLoggingService* service, const char* domain, LinphoneLogLevel level, const char* message) {
  // The logger is owned by spdlog's registry, which outlives the engine.
  auto* logger = static_cast<spdlog::logger*>(
      linphone_logging_service_cbs_get_user_data(linphone_logging_service_get_current_callbacks(service)));
  if (message == nullptr) return;
  if (level == LinphoneLogLevelError) note_engine_error(domain ? domain : "", message);
  if (logger == nullptr || !logger->should_log(to_spdlog(level))) return;
  logger->log(to_spdlog(level), "[{}] {}", domain ? domain : "", message);
}
}  // namespace

void route_engine_logs() {
  if (spdlog::get(kLoggerName)) return;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  spdlog::initialize_logger(logger);  // registers it and applies the configured filter

  LinphoneLoggingService* service = linphone_logging_service_get();
  LinphoneLoggingServiceCbs* cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
  linphone_logging_service_cbs_set_log_message_written(cbs, write);
  linphone_logging_service_cbs_set_user_data(cbs, logger.get());
  linphone_logging_service_add_callbacks(service, cbs);
  linphone_logging_service_cbs_unref(cbs);
  // Errors always come: a refused server certificate is told only there (note_engine_error).
  linphone_logging_service_set_log_level_mask(service, engine_mask(*logger) | LinphoneLogLevelError);
}

asio::awaitable<void> iterate_loop(std::shared_ptr<LinphoneState> state) {
  for (;;) {
    {
      auto core = state->core.lock();
      linphone_core_iterate(*core);
      state->upkeep.drive_registrations(*core, UpkeepClock::now());
    }
    co_await base::sleep_for(ITERATE_INTERVAL);
  }
}

namespace {
bool ringing(LinphoneCall* call) {
  const LinphoneCallState state = linphone_call_get_state(call);
  return state == LinphoneCallIncomingReceived || state == LinphoneCallIncomingEarlyMedia;
}

// On the engine thread, with no lock held: reloads the devices (refresh_audio_devices), taking in
// every change told so far. The desktop is asked for its defaults before the core lock is taken,
// so a sound server slow to answer (DESKTOP_AUDIO_WAIT at most) holds up no command meanwhile. A
// call still ringing is pointed at the devices too; one that is up keeps its own.
void take_in_device_changes(LinphoneState& state) {
  const std::uint64_t told = state.device_changes.told_so_far();
  const platform::DesktopAudioDefaults desktop = platform::desktop_audio_defaults();
  {
    auto core = state.core.lock();
    const std::optional<LinphoneCall*> call = *state.current_call.lock();
    refresh_audio_devices(*core, state.audio_choice, desktop, call && ringing(*call) ? *call : nullptr);
  }
  state.device_changes.taken_in(told);
}

// On the desktop watch's thread, when a device came or went or a default changed: the change is
// told, and the engine thread takes it in (`engine`, its loop).
void tell_device_change(asio::io_context& engine, const std::shared_ptr<LinphoneState>& state) {
  state->device_changes.told();
  // A burst of changes (a device's sink and its monitor, a new default) is taken in by one reload.
  asio::post(engine, [state] {
    if (!state->device_changes.all_taken_in()) take_in_device_changes(*state);
  });
}
}  // namespace

namespace {
// The trust anchor: ROOT_CA_PEM, or the PEM file that the sip_ca_file setting names.
base::Result<std::string> trust_anchor() {
  const std::string path = base::setting(base::Setting::sip_ca_file);
  if (path.empty()) return std::string(ROOT_CA_PEM);
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail("Could not read the SIP trust anchor " + path + ": " + platform::system_error_text(errno));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void disable_video(LinphoneCore* core) {
  bctbx_list_t* types = linphone_core_get_video_payload_types(core);
  for (bctbx_list_t* node = types; node != nullptr; node = bctbx_list_next(node)) {
    linphone_payload_type_enable(static_cast<LinphonePayloadType*>(bctbx_list_get_data(node)), 0);
  }
  bctbx_list_free(types);  // the list is ours, its elements stay the core's
}

// Registration and calls go over the TLS connection to the provider, and calls arrive over it:
// the engine opens no listening socket, so nobody can reach it but through the registrar.
void listen_nowhere(LinphoneFactory* factory, LinphoneCore* core) {
  LinphoneTransports* transports = linphone_factory_create_transports(factory);
  linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_DISABLED);
  linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
  linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
  linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DONTBIND);
  linphone_core_set_transports(core, transports);
  linphone_transports_unref(transports);
}

// The application keeps its own call history; the engine's databases (its main store, its call
// history and its ZRTP secrets) would only grow and outlive a sign-out, so it keeps none.
void keep_no_engine_store(LinphoneCore* core) {
  LinphoneConfig* config = linphone_core_get_config(core);
  for (const char* key : {"uri", "call_logs_db_uri", "zrtp_secrets_db_uri"}) {
    linphone_config_set_string(config, "storage", key, "null");
  }
}
// The settings that the engine reads only when it creates the core. A registration that failed is
// retried after FIRST_RETRY (the engine's default is a minute; the binding backs off from there up
// to LONGEST_RETRY, registration_rules.cpp, holding the engine's own retry back), and the
// connection to the registrar is probed every FIRST_RETRY, so a connection that died without a
// word (its end lost, as behind a NAT or across a suspend) is noticed within seconds, not half a
// minute. The engine's own watch of the network is off: it judges by the default route and polls,
// so it would contradict the desktop's monitor, which judges by the route to the server and is
// the one that tells the engine.
LinphoneConfig* recovery_config(LinphoneFactory* factory) {
  LinphoneConfig* config = linphone_factory_create_config(factory, nullptr);
  linphone_config_set_int(config, "sip", "auto_net_state_mon", 0);
  const int retry_ms = static_cast<int>(std::chrono::milliseconds(FIRST_RETRY).count());
  linphone_config_set_int(config, "sip", "refresher_retry_after", retry_ms);
  linphone_config_set_int(config, "sip", "keepalive_period", retry_ms);
  return config;
}

// The page plays every tone itself and calls are audio only, so the engine is told to play no
// sound file (ring, ringback, the music played to a held party: files the application does not
// ship, which it would fail to open on every call), no tone of its own (the call-end and error
// beeps, whose stream would outlive the call and be re-pointed at the devices of the next one,
// which the PulseAudio writer cannot do), that ringing is the platform's (the page's), and never
// to start or accept video, whose unused stream it would otherwise look up and miss on every call.
void leave_tones_and_video_out(LinphoneFactory* factory, LinphoneCore* core) {
  linphone_config_set_int(linphone_core_get_config(core), "sound", "tone_indications", 0);
  linphone_core_enable_native_ringing(core, 1);
  linphone_core_set_ring(core, nullptr);
  linphone_core_set_ringback(core, nullptr);
  linphone_core_set_play_file(core, nullptr);
  VideoPolicyPtr video(linphone_factory_create_video_activation_policy(factory));
  linphone_video_activation_policy_set_automatically_initiate(video.get(), 0);
  linphone_video_activation_policy_set_automatically_accept(video.get(), 0);
  linphone_core_set_video_activation_policy(core, video.get());
}

// Creates, configures and starts the core; runs on the engine thread, before the state exists.
base::Result<LinphoneCore*> start_core(const std::string& anchor, const std::string& data_folder) {
  LinphoneFactory* factory = linphone_factory_get();
  if (auto plugins = media_plugin_folder(platform::executable_dir())) {
    linphone_factory_set_msplugins_dir(factory, plugins->c_str());
  }
  linphone_factory_set_data_dir(factory, data_folder.c_str());

  LinphoneCore* core = nullptr;
  {
    ConfigPtr config(recovery_config(factory));
    core = linphone_factory_create_core_with_config_3(factory, config.get(), nullptr);
  }
  if (core == nullptr) return base::fail("The engine could not create its core");
  leave_tones_and_video_out(factory, core);
  {
    CoreCbsPtr cbs(linphone_factory_create_core_cbs(factory));
    linphone_core_cbs_set_registration_state_changed(cbs.get(), on_registration_state_changed);
    linphone_core_cbs_set_call_state_changed(cbs.get(), on_call_state_changed);
    linphone_core_cbs_set_network_reachable(cbs.get(), on_network_reachable);
    linphone_core_add_callbacks(core, cbs.get());
  }
  linphone_core_set_root_ca_data(core, anchor.c_str());
  linphone_core_set_stun_server(core, stun_server().c_str());
  disable_video(core);
  listen_nowhere(factory, core);
  keep_no_engine_store(core);
  // One call at a time: a further incoming call is answered busy (486) by the engine and never
  // reaches the current-call slot or the page.
  linphone_core_set_max_calls(core, 1);
  if (const LinphoneStatus started = linphone_core_start(core); started != 0) {
    return base::fail("The engine did not start (code " + std::to_string(started) + ")");
  }
  return core;
}

// How long the engine waits for the page's load before it starts anyway.
constexpr std::chrono::seconds kPageLoadWait{3};

// The engine thread: owns the core from its creation on, then drives it for ever, with the event
// forwarder beside it. Neither shares a thread with blocking work, so a stalled keyring call or a
// long history query delays neither SIP nor the page's events. A core that does not come up ends
// the process as a failed set-up.
void run_engine(shell::AppHandle& app, base::Sender<LinphoneEvent> event_tx, base::Receiver<LinphoneEvent> event_rx,
                const std::string& anchor, const std::string& data_folder, std::shared_future<void> page_loaded) {
  // The engine's first call loads its library and what that pulls in (on this system, on first
  // use): after the page has loaded, so that neither the loading nor the core's creation competes
  // with the first paint. Commands that come earlier wait for the engine.
  page_loaded.wait_for(kPageLoadWait);
  route_engine_logs();
  auto core = start_core(anchor, data_folder);
  if (!core) {
    abandon_linphone();
    app.fail_setup(core.error());
  }
  // Until the monitor's first answer the server counts as reachable, so a sign-in at once is not
  // refused meanwhile. Set before the state is published: a command that waited for the engine
  // takes the core lock the moment it is, and the core starts with the network unreachable.
  linphone_core_set_network_reachable(*core, 1);
  auto state = std::make_shared<LinphoneState>(std::move(event_tx), *core);
  fill_linphone(state);
  // The desktop's monitor is the one judge of whether the SIP server can be reached (the engine's
  // own watch is off, recovery_config): it tells at once, by the route to the server.
  // Every "reachable" it tells, a change or the server found again after its name did not
  // resolve, makes the retries that wait due at once.
  platform::NetworkMonitor network(base::setting(base::Setting::sip_host), SIP_SERVER_PORT, [state](bool reachable) {
    auto core = state->core.lock();
    linphone_core_set_network_reachable(*core, reachable ? 1 : 0);
    if (reachable) state->upkeep.on_network_back(UpkeepClock::now());
  });
  {
    auto locked = state->core.lock();
    state->judge_network = [&network] { network.judge_again(); };
  }
  asio::io_context engine;
  // The engine's devices follow the desktop's from here on, reloaded on this thread only.
  platform::DesktopAudioWatch sound([&engine, state] { tell_device_change(engine, state); });
  take_in_device_changes(*state);
  asio::co_spawn(engine, iterate_loop(state), asio::detached);
  asio::co_spawn(engine, forward_events(app, std::move(event_rx)), asio::detached);
  engine.run();
}
}  // namespace

base::Result<void> setup_app(shell::AppHandle& app) {
  auto anchor = trust_anchor();
  if (!anchor) return std::move(anchor).take_error();
  auto data_folder = prepare_engine_data_folder();
  if (!data_folder) return std::move(data_folder).take_error();
  if (auto claimed = claim_linphone(); !claimed) return claimed;

  auto [event_tx, event_rx] = base::make_channel<LinphoneEvent>();
  auto loaded = std::make_shared<std::promise<void>>();
  std::shared_future<void> page_loaded = loaded->get_future().share();
  try {
    std::thread(run_engine, std::ref(app), std::move(event_tx), std::move(event_rx), std::move(*anchor),
                std::move(*data_folder), page_loaded)
        .detach();
  } catch (const std::system_error& e) {
    abandon_linphone();
    return base::fail(std::string("Could not start the engine thread: ") + e.what());
  }
  app.after_page_load([loaded] { loaded->set_value(); });
  return {};
}

namespace {
bool settled(LinphoneState& state) {
  auto core = state.core.lock();
  return linphone_core_get_calls_nb(*core) == 0 && !any_account(*core, registered_or_in_progress);
}
}  // namespace

void shut_down(std::chrono::milliseconds limit) {
  // An engine still starting has neither calls nor accounts.
  auto state = stored_linphone();
  if (!state) return;
  {
    auto core = state->core.lock();
    linphone_core_terminate_all_calls(*core);
    // The accounts stay in the core, registration off, so that their state tells when the
    // registrar has confirmed.
    each_account(*core, stop_registering);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!settled(*state) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(ITERATE_INTERVAL);
}

}  // namespace vn::engine
