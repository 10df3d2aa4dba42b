#include "engine/setup.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <linphone/core.h>

#include "base/channel.hpp"
#include "base/runtime.hpp"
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
}  // namespace

base::Result<void> setup_app(shell::AppHandle& app) {
  auto anchor = trust_anchor();
  if (!anchor) return std::move(anchor).take_error();
  auto data_folder = prepare_engine_data_folder();
  if (!data_folder) return std::move(data_folder).take_error();
  route_engine_logs();

  shell::AppHandle* handle = &app;
  auto [event_tx, event_rx] = base::make_channel<LinphoneEvent>();

  LinphoneFactory* factory = linphone_factory_get();
  if (auto plugins = media_plugin_folder(platform::executable_dir())) {
    linphone_factory_set_msplugins_dir(factory, plugins->c_str());
  }
  linphone_factory_set_data_dir(factory, data_folder->c_str());

  LinphoneCore* core = linphone_factory_create_core_3(factory, nullptr, nullptr, nullptr);
  {
    CoreCbsPtr cbs(linphone_factory_create_core_cbs(factory));
    linphone_core_cbs_set_registration_state_changed(cbs.get(), on_registration_state_changed);
    linphone_core_cbs_set_call_state_changed(cbs.get(), on_call_state_changed);
    linphone_core_add_callbacks(core, cbs.get());
  }
  linphone_core_set_root_ca_data(core, anchor->c_str());
  linphone_core_set_stun_server(core, stun_server().c_str());
  disable_video(core);
  linphone_core_start(core);

  auto state = std::make_shared<LinphoneState>(std::move(event_tx), core);
  if (auto stored = set_linphone(state); !stored) return stored;

  base::spawn(iterate_loop(state));
  base::spawn(forward_events(*handle, std::move(event_rx)));
  return {};
}

}  // namespace vn::engine
