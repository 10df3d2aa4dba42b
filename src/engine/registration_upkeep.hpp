#pragma once
// What the binding adds to the engine's own care of the accounts: a sign-out that keeps the
// credentials until the registrar has answered the un-REGISTER (a registrar whose challenge has
// expired challenges it again), and retries of a failed registration that back off while the
// registrar stays away. Everything here runs under the core lock: from the commands, from the
// registration callback and from the iterate step.

#include <chrono>
#include <map>
#include <optional>

#include <linphone/core.h>

namespace vn::engine {

using UpkeepClock = std::chrono::steady_clock;

// How long a sign-out waits for the registrar's answer before the accounts go regardless.
inline constexpr std::chrono::seconds SIGN_OUT_WAIT{5};

// The engine's own pause before it retries a failed registration, and the longest pause of the
// back-off; both are also the engine's settings (see setup.cpp).
inline constexpr std::chrono::seconds FIRST_RETRY{5};
inline constexpr std::chrono::seconds LONGEST_RETRY{60};

// The pause before the retry that follows the n-th failure in a row (n from 1): FIRST_RETRY for
// the first two, then doubling, never more than LONGEST_RETRY.
std::chrono::seconds retry_delay(int failures);

// The accounts of the core, in its order; the list and its elements stay the core's.
template <class Fn>
void each_account(LinphoneCore* core, Fn fn) {
  for (const bctbx_list_t* node = linphone_core_get_proxy_config_list(core); node != nullptr;
       node = bctbx_list_next(node)) {
    fn(static_cast<LinphoneProxyConfig*>(bctbx_list_get_data(node)));
  }
}

// Registered, or on the way to or from the registrar.
bool still_registered(LinphoneProxyConfig* account);

// Turns the account's registration off: the engine sends the un-REGISTER, with the credentials it
// still holds, and reports the outcome as a registration state.
void stop_registering(LinphoneProxyConfig* account);

class RegistrationUpkeep {
 public:
  // Stops every account's registration; the accounts and credentials are removed by `tend` once
  // no account is registered any more, or SIGN_OUT_WAIT has passed.
  void begin_sign_out(LinphoneCore* core, UpkeepClock::time_point now);
  // Ends a sign-out still pending now: removes every account and credential (a sign-in that
  // follows at once). Does nothing when none is pending.
  void finish_sign_out(LinphoneCore* core);
  // A registration state reported by the engine.
  void on_state(LinphoneProxyConfig* account, LinphoneRegistrationState state, UpkeepClock::time_point now);
  // After each iterate step: ends a sign-out that is done, holds back the engine's own retries of
  // failed registrations and makes the retries that are due.
  void tend(LinphoneCore* core, UpkeepClock::time_point now);

 private:
  struct Retry {
    int failures = 0;
    UpkeepClock::time_point due;
    bool held = false;  // the engine's own retry is stopped
  };
  std::optional<UpkeepClock::time_point> sign_out_until_;
  std::map<LinphoneProxyConfig*, Retry> retries_;
};

}  // namespace vn::engine
