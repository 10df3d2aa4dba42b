#include "engine/registration_upkeep.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vn::engine {

std::chrono::seconds retry_delay(int failures) {
  if (failures <= 2) return FIRST_RETRY;
  const int doublings = std::min(failures - 2, 4);
  return std::min(FIRST_RETRY * (1 << doublings), LONGEST_RETRY);
}

std::chrono::seconds retry_pause(int failures, std::chrono::seconds retry_after) {
  return std::max(retry_delay(failures), retry_after);
}

FailureCause failure_cause(int status_code, bool certificate_refused) {
  switch (status_code) {
    case 401:
    case 403:
    case 404:
    case 407: return FailureCause::refused;
    default: return certificate_refused ? FailureCause::untrusted : FailureCause::network;
  }
}

std::string_view cause_name(FailureCause cause) {
  switch (cause) {
    case FailureCause::refused: return "refused";
    case FailureCause::untrusted: return "untrusted";
    case FailureCause::network: break;
  }
  return "network";
}

bool registered_or_in_progress(LinphoneProxyConfig* account) {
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
void start_registering(LinphoneProxyConfig* account) {
  linphone_proxy_config_edit(account);
  linphone_proxy_config_enable_register(account, 1);
  linphone_proxy_config_done(account);
}

// A held registration stays stopped even once a refresh of it succeeds (it would then lapse at
// its expiry): so a retry starts the registration anew, which the engine starts afresh.
void register_afresh(LinphoneProxyConfig* account) {
  linphone_proxy_config_edit(account);
  linphone_proxy_config_enable_register(account, 0);
  linphone_proxy_config_done(account);
  start_registering(account);
}

bool any_registered(LinphoneCore* core) {
  bool registered = false;
  each_account(core, [&](LinphoneProxyConfig* account) { registered = registered || registered_or_in_progress(account); });
  return registered;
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
}  // namespace

void RegistrationUpkeep::begin_sign_out(LinphoneCore* core, UpkeepClock::time_point now) {
  retries_.clear();
  refused_.clear();
  ending_.clear();
  waiting_start_ = nullptr;
  sign_out_until_ = now + SIGN_OUT_WAIT;
  each_account(core, stop_registering);
}

void RegistrationUpkeep::finish_sign_out(LinphoneCore* core) {
  if (!sign_out_until_) return;
  sign_out_until_.reset();
  retries_.clear();
  refused_.clear();
  linphone_core_clear_proxy_config(core);
  linphone_core_clear_all_auth_info(core);
}

void RegistrationUpkeep::end_earlier_accounts(LinphoneCore* core, UpkeepClock::time_point now) {
  std::set<LinphoneProxyConfig*> unbound;
  each_account(core, [&](LinphoneProxyConfig* account) {
    retries_.erase(account);
    if (account == waiting_start_ || !registered_or_in_progress(account)) {
      unbound.insert(account);
    } else if (ending_.insert(account).second) {
      ending_until_ = now + SIGN_OUT_WAIT;
      stop_registering(account);
    }
  });
  waiting_start_ = nullptr;
  remove_accounts(core, unbound);
}

bool RegistrationUpkeep::takes_calls(LinphoneCore* core) const {
  return !sign_out_until_ && linphone_core_get_proxy_config_list(core) != nullptr;
}

void RegistrationUpkeep::add_account(LinphoneCore* core, LinphoneProxyConfig* account) {
  // In the core first, so that its first state is reported.
  linphone_core_add_proxy_config(core, account);
  linphone_core_set_default_proxy_config(core, account);
  if (ending_.empty()) {
    start_registering(account);
  } else {
    waiting_start_ = account;
  }
}

bool RegistrationUpkeep::wants_registration(LinphoneCore* core) const {
  bool wanted = false;
  each_account(core, [&](LinphoneProxyConfig* account) {
    wanted = wanted || (!refused_.contains(account) && linphone_proxy_config_register_enabled(account) != 0);
  });
  return wanted;
}

void RegistrationUpkeep::remove_accounts(LinphoneCore* core, const std::set<LinphoneProxyConfig*>& accounts) {
  if (accounts.empty()) return;
  // The states that the removal reports are of accounts being ended, kept from the page and from
  // the retries until they are gone.
  ending_.insert(accounts.begin(), accounts.end());
  for (LinphoneProxyConfig* account : accounts) linphone_core_remove_proxy_config(core, account);
  for (LinphoneProxyConfig* account : accounts) {
    ending_.erase(account);
    retries_.erase(account);
    refused_.erase(account);
  }
  remove_unused_credentials(core);
}

bool RegistrationUpkeep::on_state(LinphoneCore* core, LinphoneProxyConfig* account, LinphoneRegistrationState state,
                                  const Failure& failure, UpkeepClock::time_point now) {
  if (ending_.contains(account) || refused_.contains(account)) return false;
  bool present = false;
  each_account(core, [&](LinphoneProxyConfig* each) { present = present || each == account; });
  if (!present) return false;
  if (state != LinphoneRegistrationFailed) {
    // Registered, or left to the engine (cleared, or held back while the network is down).
    if (state != LinphoneRegistrationProgress) retries_.erase(account);
    return true;
  }
  if (sign_out_until_ || !linphone_proxy_config_register_enabled(account)) return true;
  if (failure.cause == FailureCause::refused) {
    // Reported once; its registration goes off at the next step.
    retries_.erase(account);
    refused_.insert(account);
    return true;
  }
  Retry& retry = retries_[account];
  retry.held = false;
  ++retry.failures;
  retry.not_before = now + failure.retry_after;
  retry.due = now + retry_pause(retry.failures, failure.retry_after);
  return true;
}

void RegistrationUpkeep::on_network_back(UpkeepClock::time_point now) {
  network_back_ = true;
  for (auto& [account, retry] : retries_) retry.due = std::max(now, retry.not_before);
}

void RegistrationUpkeep::drive_registrations(LinphoneCore* core, UpkeepClock::time_point now) {
  if (sign_out_until_) {
    if (!any_registered(core) || now >= *sign_out_until_) finish_sign_out(core);
    return;
  }
  if (!ending_.empty()) {
    std::set<LinphoneProxyConfig*> done;
    for (LinphoneProxyConfig* account : ending_) {
      if (!registered_or_in_progress(account) || now >= ending_until_) done.insert(account);
    }
    remove_accounts(core, done);
  }
  if (ending_.empty() && waiting_start_ != nullptr) start_registering(std::exchange(waiting_start_, nullptr));
  // The engine calls below report states, which come back into on_state: act on a copy.
  std::vector<LinphoneProxyConfig*> refused;
  for (LinphoneProxyConfig* account : refused_) {
    if (linphone_proxy_config_register_enabled(account)) refused.push_back(account);
  }
  std::vector<LinphoneProxyConfig*> hold;
  std::vector<LinphoneProxyConfig*> due;
  if (std::exchange(network_back_, false)) {
    // The engine refreshes the registrations it holds when the network returns, but not one that
    // a retry of the upkeep holds back: that one starts anew, unless it waits for a Retry-After
    // or was refused.
    each_account(core, [&](LinphoneProxyConfig* account) {
      if (!linphone_proxy_config_register_enabled(account) || registered_or_in_progress(account)) return;
      if (!retries_.contains(account) && !refused_.contains(account)) due.push_back(account);
    });
  }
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
  for (LinphoneProxyConfig* account : refused) stop_registering(account);
  for (LinphoneProxyConfig* account : hold) linphone_proxy_config_pause_register(account);
  for (LinphoneProxyConfig* account : due) register_afresh(account);
}

}  // namespace vn::engine
