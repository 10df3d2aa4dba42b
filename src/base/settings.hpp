#pragma once
// Settings: build-time defaults that an environment variable of the setting's name overrides
// at run time. The application has no configuration file of its own.

#include <string>
#include <string_view>

namespace vn::base {

enum class Setting {
  sip_host,         // VARNOK_SIP_HOST: the provider's SIP server
  billing_host,     // VARNOK_BILLING_HOST: the billing web service (and its portal)
  stun_host,        // VARNOK_STUN_HOST
  update_host,      // VARNOK_UPDATE_HOST: the server that publishes update.json
  update_token,     // VARNOK_UPDATE_TOKEN: access token of the manifest; no built-in value
  update_pubkey,    // VARNOK_UPDATE_PUBKEY: installer signing key; empty refuses installers
  sip_ca_file,      // VARNOK_SIP_CA_FILE: test seam, a PEM file replacing the SIP trust anchor
  http_ca_file,     // VARNOK_HTTP_CA_FILE: test seam, an extra CA bundle for HTTPS
  engine_data_dir,  // VARNOK_ENGINE_DATA_DIR: test seam, the engine's data folder
};

// The environment variable that overrides a setting.
std::string_view setting_env_name(Setting s);

// The setting's value: the environment variable when set, else the build-time default.
std::string setting(Setting s);

}  // namespace vn::base
