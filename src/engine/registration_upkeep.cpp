#include "engine/registration_upkeep.hpp"

#include <algorithm>
#include <vector>

namespace vn::engine {

std::chrono::seconds retry_delay(int failures) {
  if (failures <= 2) return FIRST_RETRY;
  const int doublings = std::min(failures - 2, 4);
  return std::min(FIRST_RETRY * (1 << doublings), LONGEST_RETRY);
}

bool still_registered(LinphoneProxyConfig* account) {
  const LinphoneRegistrationState state = linphone_proxy_config_get_state(account);
  return state == LinphoneRegistrationOk || state == LinphoneRegistrationProgress;
}

void stop_registering(LinphoneProxyConfig* account) {
  if (!linphone_proxy_config_register_enabled(account)) return;
  linphone_proxy_config_edit(account);
  linphone_proxy_config_enable_register(account, 0);
  linphone_proxy_config_done(account);
}

namespace {
// A held registration stays stopped even once a refresh of it succeeds (it would then lapse at
// its expiry): so a retry starts the registration anew, which the engine starts afresh.
void register_afresh(LinphoneProxyConfig* account) {
  linphone_proxy_config_edit(account);
  linphone_proxy_config_enable_register(account, 0);
  linphone_proxy_config_done(account);
  linphone_proxy_config_edit(account);
  linphone_proxy_config_enable_register(account, 1);
  linphone_proxy_config_done(account);
}
}  // namespace

void RegistrationUpkeep::begin_sign_out(LinphoneCore* core, UpkeepClock::time_point now) {
  retries_.clear();
  sign_out_until_ = now + SIGN_OUT_WAIT;
  each_account(core, stop_registering);
}

void RegistrationUpkeep::finish_sign_out(LinphoneCore* core) {
  if (!sign_out_until_) return;
  sign_out_until_.reset();
  retries_.clear();
  linphone_core_clear_proxy_config(core);
  linphone_core_clear_all_auth_info(core);
}

void RegistrationUpkeep::on_state(LinphoneProxyConfig* account, LinphoneRegistrationState state,
                                  UpkeepClock::time_point now) {
  if (state != LinphoneRegistrationFailed) {
    // Registered, or left to the engine (cleared, or held back while the network is down).
    if (state != LinphoneRegistrationProgress) retries_.erase(account);
    return;
  }
  if (sign_out_until_ || !linphone_proxy_config_register_enabled(account)) return;
  Retry& retry = retries_[account];
  ++retry.failures;
  retry.due = now + retry_delay(retry.failures);
  retry.held = false;
}

void RegistrationUpkeep::tend(LinphoneCore* core, UpkeepClock::time_point now) {
  if (sign_out_until_) {
    bool registered = false;
    each_account(core, [&](LinphoneProxyConfig* account) { registered = registered || still_registered(account); });
    if (!registered || now >= *sign_out_until_) finish_sign_out(core);
    return;
  }
  // The engine calls below report states, which come back into on_state: act on a copy.
  std::vector<LinphoneProxyConfig*> hold;
  std::vector<LinphoneProxyConfig*> due;
  // An account whose registration was turned off meanwhile (the application closing) is left be.
  std::erase_if(retries_, [](const auto& entry) { return !linphone_proxy_config_register_enabled(entry.first); });
  for (auto& [account, retry] : retries_) {
    if (!retry.held) {
      hold.push_back(account);
      retry.held = true;
    }
    if (retry.due <= now) {
      due.push_back(account);
      retry.due = UpkeepClock::time_point::max();
    }
  }
  for (LinphoneProxyConfig* account : hold) linphone_proxy_config_pause_register(account);
  for (LinphoneProxyConfig* account : due) register_afresh(account);
}

}  // namespace vn::engine
