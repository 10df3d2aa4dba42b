#include "engine/registration_upkeep.hpp"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vn::engine {

bool registered_or_in_progress(LinphoneProxyConfig* account) {
  const LinphoneRegistrationState state = linphone_proxy_config_get_state(account);
  return state == LinphoneRegistrationOk || state == LinphoneRegistrationProgress;
}

namespace {
void set_registering(LinphoneProxyConfig* account, bool on) {
  linphone_proxy_config_edit(account);
  linphone_proxy_config_enable_register(account, on ? 1 : 0);
  linphone_proxy_config_done(account);
}
}  // namespace

void stop_registering(LinphoneProxyConfig* account) {
  if (linphone_proxy_config_register_enabled(account)) set_registering(account, false);
}

namespace {
// A held registration stays stopped even once a refresh of it succeeds (it would then lapse at
// its expiry): so a retry starts the registration anew, which the engine starts afresh. An
// account whose registration is off just starts.
void register_afresh(LinphoneProxyConfig* account) {
  stop_registering(account);
  set_registering(account, true);
}

Accounts account_facts(LinphoneCore* core) {
  Accounts accounts;
  each_account(core, [&](LinphoneProxyConfig* account) {
    accounts.push_back({account, linphone_proxy_config_register_enabled(account) != 0, registered_or_in_progress(account)});
  });
  return accounts;
}

// The core's account of that key; null when it is no longer there.
LinphoneProxyConfig* account_of(LinphoneCore* core, AccountKey key) {
  LinphoneProxyConfig* found = nullptr;
  each_account(core, [&](LinphoneProxyConfig* account) {
    if (account == key) found = account;
  });
  return found;
}

AccountState account_state(LinphoneRegistrationState state) {
  switch (state) {
    case LinphoneRegistrationProgress: return AccountState::progress;
    case LinphoneRegistrationOk: return AccountState::ok;
    case LinphoneRegistrationCleared: return AccountState::cleared;
    case LinphoneRegistrationFailed: return AccountState::failed;
    default: return AccountState::none;
  }
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

// Removes the credentials that no account of the core signs in with.
void remove_unused_credentials(LinphoneCore* core) {
  std::set<std::pair<std::string, std::string>> used;
  each_account(core, [&](LinphoneProxyConfig* account) {
    const LinphoneAddress* identity = linphone_proxy_config_get_identity_address(account);
    if (identity == nullptr) return;
    used.emplace(text_or_empty(linphone_address_get_username(identity)), text_or_empty(linphone_address_get_domain(identity)));
  });
  // The list is the core's and removing changes it: act on a copy of the names.
  std::vector<std::pair<std::string, std::string>> unused;
  for (const bctbx_list_t* node = linphone_core_get_auth_info_list(core); node != nullptr; node = bctbx_list_next(node)) {
    const auto* info = static_cast<const LinphoneAuthInfo*>(bctbx_list_get_data(node));
    std::pair<std::string, std::string> name{text_or_empty(linphone_auth_info_get_username(info)),
                                             text_or_empty(linphone_auth_info_get_domain(info))};
    if (!used.contains(name)) unused.push_back(std::move(name));
  }
  for (const auto& [username, domain] : unused) {
    if (const LinphoneAuthInfo* info = linphone_core_find_auth_info(core, nullptr, username.c_str(), domain.c_str())) {
      linphone_core_remove_auth_info(core, info);
    }
  }
}

// Does what the rules decided, in the order UpkeepActions gives. The engine calls report states,
// which come back into on_state meanwhile; the actions are the rules' copy.
void carry_out(LinphoneCore* core, const UpkeepActions& actions) {
  if (actions.remove_all) {
    linphone_core_clear_proxy_config(core);
    linphone_core_clear_all_auth_info(core);
  }
  const auto each = [core](const std::vector<AccountKey>& keys, auto act) {
    for (AccountKey key : keys) {
      if (LinphoneProxyConfig* account = account_of(core, key)) act(account);
    }
  };
  each(actions.remove, [core](LinphoneProxyConfig* account) { linphone_core_remove_proxy_config(core, account); });
  if (!actions.remove.empty()) remove_unused_credentials(core);
  each(actions.stop, stop_registering);
  each(actions.hold, linphone_proxy_config_pause_register);
  each(actions.register_afresh, register_afresh);
}
}  // namespace

void RegistrationUpkeep::begin_sign_out(LinphoneCore* core, UpkeepClock::time_point now) {
  carry_out(core, rules_.sign_out(now, account_facts(core)));
}

void RegistrationUpkeep::finish_sign_out(LinphoneCore* core) { carry_out(core, rules_.finish_sign_out()); }

void RegistrationUpkeep::end_earlier_accounts(LinphoneCore* core, UpkeepClock::time_point now) {
  carry_out(core, rules_.end_earlier_accounts(now, account_facts(core)));
}

bool RegistrationUpkeep::takes_calls(LinphoneCore* core) const { return rules_.takes_calls(account_facts(core)); }

void RegistrationUpkeep::add_account(LinphoneCore* core, LinphoneProxyConfig* account) {
  // In the core first, so that its first state is reported.
  linphone_core_add_proxy_config(core, account);
  linphone_core_set_default_proxy_config(core, account);
  carry_out(core, rules_.add_account(account));
}

bool RegistrationUpkeep::on_state(LinphoneCore* core, LinphoneProxyConfig* account, LinphoneRegistrationState state,
                                  const Failure& failure, UpkeepClock::time_point now) {
  const bool present = any_account(core, [account](LinphoneProxyConfig* each) { return each == account; });
  const bool on = present && linphone_proxy_config_register_enabled(account) != 0;
  return rules_.on_state(now, account, present, on, account_state(state), failure);
}

bool RegistrationUpkeep::wants_registration(LinphoneCore* core) const {
  return rules_.wants_registration(account_facts(core));
}

void RegistrationUpkeep::on_network_back(UpkeepClock::time_point now) { rules_.on_network_back(now); }

void RegistrationUpkeep::drive_registrations(LinphoneCore* core, UpkeepClock::time_point now) {
  // The iterate step comes far more often than anything falls due, so `wait_until` needs no timer.
  carry_out(core, rules_.step(now, account_facts(core)));
}

}  // namespace vn::engine
