#include "engine/setup.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <linphone/core.h>

#include "base/channel.hpp"
#include "base/settings.hpp"
#include "engine/callbacks.hpp"
#include "engine/engine_folders.hpp"
#include "engine/engine_log.hpp"
#include "engine/engine_objects.hpp"
#include "engine/forward_events.hpp"
#include "engine/iterate_loop.hpp"
#include "engine/root_ca.hpp"
#include "engine/server_addresses.hpp"
#include "engine/state.hpp"
#include "platform/executable_dir.hpp"
#include "platform/system_error.hpp"

namespace vn::engine {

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
// Creates, configures and starts the core; runs on the engine thread, before the state exists.
base::Result<LinphoneCore*> start_core(const std::string& anchor, const std::string& data_folder) {
  LinphoneFactory* factory = linphone_factory_get();
  if (auto plugins = media_plugin_folder(platform::executable_dir())) {
    linphone_factory_set_msplugins_dir(factory, plugins->c_str());
  }
  linphone_factory_set_data_dir(factory, data_folder.c_str());

  LinphoneCore* core = linphone_factory_create_core_3(factory, nullptr, nullptr, nullptr);
  if (core == nullptr) return base::fail("The engine could not create its core");
  {
    CoreCbsPtr cbs(linphone_factory_create_core_cbs(factory));
    linphone_core_cbs_set_registration_state_changed(cbs.get(), on_registration_state_changed);
    linphone_core_cbs_set_call_state_changed(cbs.get(), on_call_state_changed);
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
  auto state = std::make_shared<LinphoneState>(std::move(event_tx), *core);
  fill_linphone(state);
  asio::io_context engine;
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

}  // namespace vn::engine
