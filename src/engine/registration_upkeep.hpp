#pragma once
// The binding's care of the accounts on the core: it tells the registration rules
// (registration_rules.*) what happened and carries out on the core what they decide. Everything
// here runs under the core lock: from the commands, from the registration callback and from the
// iterate step.

#include <linphone/core.h>

#include "engine/registration_rules.hpp"

namespace vn::engine {

// The accounts of the core, in its order; the list and its elements stay the core's.
template <class Fn>
void each_account(LinphoneCore* core, Fn fn) {
  for (const bctbx_list_t* node = linphone_core_get_proxy_config_list(core); node != nullptr;
       node = bctbx_list_next(node)) {
    fn(static_cast<LinphoneProxyConfig*>(bctbx_list_get_data(node)));
  }
}

// Whether an account of the core is such that `pred(account)`.
template <class Pred>
bool any_account(LinphoneCore* core, Pred pred) {
  bool found = false;
  each_account(core, [&](LinphoneProxyConfig* account) { found = found || pred(account); });
  return found;
}

// Registered, or a REGISTER or un-REGISTER on its way ("progress"): the registrar may hold a
// binding of it.
bool registered_or_in_progress(LinphoneProxyConfig* account);

// Turns the account's registration off: the engine sends the un-REGISTER, with the credentials it
// still holds, and reports the outcome as a registration state.
void stop_registering(LinphoneProxyConfig* account);

class RegistrationUpkeep {
 public:
  using Failure = vn::engine::Failure;

  // Sign Out: every account's registration goes off; the accounts and credentials go at a later
  // `drive_registrations`, once the registrar has answered or SIGN_OUT_WAIT has passed.
  void begin_sign_out(LinphoneCore* core, UpkeepClock::time_point now);
  // Ends a sign-out still pending now: removes every account and credential (a sign-in that
  // follows at once). Does nothing when none is pending.
  void finish_sign_out(LinphoneCore* core);

  // Ends every account of the core before another one is added: one the registrar may hold a
  // binding of un-REGISTERs and is removed once answered (SIGN_OUT_WAIT at most), any other is
  // removed now; credentials that no account left uses go with them.
  void end_earlier_accounts(LinphoneCore* core, UpkeepClock::time_point now);
  // Whether an incoming call may ring: not while a sign-out is under way, nor with no account.
  bool takes_calls(LinphoneCore* core) const;
  // Adds the new account of a sign-in: registering at once, or once the earlier accounts are gone.
  void add_account(LinphoneCore* core, LinphoneProxyConfig* account);
  // A registration state reported by the engine; `failure` is the cause and the registrar's
  // Retry-After of a "failed". Gives whether the page is to hear it (RegistrationRules::on_state).
  bool on_state(LinphoneCore* core, LinphoneProxyConfig* account, LinphoneRegistrationState state,
                const Failure& failure, UpkeepClock::time_point now);
  // Whether an account of the core is to be registered, so the page is to hear of a lost network.
  bool wants_registration(LinphoneCore* core) const;
  // The server can be reached again: the retries that wait are due.
  void on_network_back(UpkeepClock::time_point now);

  // After each iterate step: carries out what is due (RegistrationRules::step).
  void drive_registrations(LinphoneCore* core, UpkeepClock::time_point now);

 private:
  RegistrationRules rules_;
};

}  // namespace vn::engine
