#include "engine/shut_down.hpp"

#include <thread>

#include <linphone/core.h>

#include "engine/iterate_loop.hpp"
#include "engine/state.hpp"

namespace vn::engine {

namespace {
// The accounts of the core, in its order; the list and its elements stay the core's.
template <class Fn>
void each_account(LinphoneCore* core, Fn fn) {
  for (const bctbx_list_t* node = linphone_core_get_proxy_config_list(core); node != nullptr;
       node = bctbx_list_next(node)) {
    fn(static_cast<LinphoneProxyConfig*>(bctbx_list_get_data(node)));
  }
}

bool still_registered(LinphoneProxyConfig* account) {
  const LinphoneRegistrationState state = linphone_proxy_config_get_state(account);
  return state == LinphoneRegistrationOk || state == LinphoneRegistrationProgress;
}

bool settled(LinphoneState& state) {
  auto core = state.core.lock();
  if (linphone_core_get_calls_nb(*core) > 0) return false;
  bool registered = false;
  each_account(*core, [&](LinphoneProxyConfig* account) { registered = registered || still_registered(account); });
  return !registered;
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
    each_account(*core, [](LinphoneProxyConfig* account) {
      if (!linphone_proxy_config_register_enabled(account)) return;
      linphone_proxy_config_edit(account);
      linphone_proxy_config_enable_register(account, 0);
      linphone_proxy_config_done(account);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!settled(*state) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(ITERATE_INTERVAL);
}

}  // namespace vn::engine
