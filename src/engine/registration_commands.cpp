/*
 * Implements account registration and its removal: both take the core lock, then either add
 * credentials and an account configuration, or clear every account and credential.
 */
#include "base/json.hpp"
#include "engine/c_text.hpp"
#include "engine/command_checks.hpp"
#include "engine/commands.hpp"
#include "engine/engine_objects.hpp"
#include "engine/server_addresses.hpp"

namespace vn::engine {

base::Result<base::Json> cmd_register(const std::string& domain, const std::string& extension,
                                      const std::string& password) {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  LinphoneFactory* factory = linphone_factory_get();

  // The identity's c_text check also rejects a NUL byte in the extension or domain, whose raw
  // texts go to the auth info below.
  auto identity = c_text("sip:" + extension + "@" + domain);
  if (!identity) return std::move(identity).take_error();
  // An identity longer than kMaxAddressBytes is refused before the engine parses it, with the same
  // message as an address that fails to parse.
  if (identity->size() > kMaxAddressBytes) return base::fail("Invalid SIP identity address");
  AddressPtr address(linphone_factory_create_address(factory, identity->c_str()));
  if (!address) return base::fail("Invalid SIP identity address");
  auto secret = c_text(password);
  if (!secret) return std::move(secret).take_error();

  {
    AuthInfoPtr auth(linphone_factory_create_auth_info(factory, extension.c_str(), nullptr, secret->c_str(), nullptr,
                                                       nullptr, domain.c_str()));
    linphone_core_add_auth_info(*core, auth.get());
  }

  ProxyConfigPtr config(linphone_core_create_proxy_config(*core));
  // Edit and done bracket the changes, so the identity, server, route and registration flag are
  // applied together before the account is added and made the default.
  linphone_proxy_config_edit(config.get());
  linphone_proxy_config_set_identity_address(config.get(), address.get());
  linphone_proxy_config_set_server_addr(config.get(), sip_server_addr().c_str());
  linphone_proxy_config_set_route(config.get(), sip_route().c_str());
  linphone_proxy_config_enable_register(config.get(), 1);
  linphone_proxy_config_done(config.get());
  linphone_core_add_proxy_config(*core, config.get());
  linphone_core_set_default_proxy_config(*core, config.get());
  return base::Json();
}

base::Result<base::Json> cmd_unregister() {
  auto state = linphone();
  if (!state) return not_initialized();
  auto core = state->core.lock();
  linphone_core_clear_proxy_config(*core);
  linphone_core_clear_all_auth_info(*core);
  return base::Json();
}

}  // namespace vn::engine
