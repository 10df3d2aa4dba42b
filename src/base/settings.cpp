/*
 * Maps each Setting to its environment variable and build-time default through one switch. This
 * way setting_env_name and setting always agree on the variable's name, and setting prefers the
 * variable over the default.
 */
#include "base/settings.hpp"

#include <cstdlib>

namespace vn::base {

namespace {
struct Entry {
  std::string_view env;
  std::string_view fallback;
};

Entry entry(Setting s) {
  switch (s) {
    case Setting::sip_host: return {"VARNOK_SIP_HOST", VN_DEFAULT_SIP_HOST};
    case Setting::billing_host: return {"VARNOK_BILLING_HOST", VN_DEFAULT_BILLING_HOST};
    case Setting::stun_host: return {"VARNOK_STUN_HOST", VN_DEFAULT_STUN_HOST};
    case Setting::update_host: return {"VARNOK_UPDATE_HOST", VN_DEFAULT_UPDATE_HOST};
    case Setting::update_token: return {"VARNOK_UPDATE_TOKEN", VN_DEFAULT_UPDATE_TOKEN};
    case Setting::update_pubkey: return {"VARNOK_UPDATE_PUBKEY", VN_DEFAULT_UPDATE_PUBKEY};
    // The test-seam settings default to empty, so while their variable is unset they have no
    // value.
    case Setting::sip_ca_file: return {"VARNOK_SIP_CA_FILE", ""};
    case Setting::http_ca_file: return {"VARNOK_HTTP_CA_FILE", ""};
    case Setting::engine_data_dir: return {"VARNOK_ENGINE_DATA_DIR", ""};
  }
  // Reached only for a Setting value outside the listed enumerators.
  return {"", ""};
}
}  // namespace

std::string_view setting_env_name(Setting s) { return entry(s).env; }

std::string setting(Setting s) {
  const Entry e = entry(s);
  // A variable that is set but empty still overrides the default, because only a null from getenv
  // falls back.
  if (const char* v = std::getenv(std::string(e.env).c_str())) return v;
  return std::string(e.fallback);
}

}  // namespace vn::base
