#pragma once
// What the binding adds to the engine's own care of the accounts: one account at a time (a new
// sign-in ends the earlier accounts first), a sign-out that keeps the credentials until the
// registrar has answered the un-REGISTER (a registrar whose challenge has expired challenges it
// again), and retries of a failed registration that back off while the registrar stays away, are
// never made after a refusal of the credentials, and come at once when the server can be reached
// again. Everything here runs under the core lock: from the commands, from the registration
// callback and from the iterate step.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include <linphone/core.h>

namespace vn::engine {

using UpkeepClock = std::chrono::steady_clock;

// How long a sign-out, or the end of an earlier account, waits for the registrar's answer before
// the accounts go regardless.
inline constexpr std::chrono::seconds SIGN_OUT_WAIT{5};

// The engine's own pause before it retries a failed registration, and the longest pause of the
// back-off; both are also the engine's settings (see setup.cpp).
inline constexpr std::chrono::seconds FIRST_RETRY{5};
inline constexpr std::chrono::seconds LONGEST_RETRY{60};

// The pause before the retry that follows the n-th failure in a row (n from 1): FIRST_RETRY for
// the first two, then doubling, never more than LONGEST_RETRY.
std::chrono::seconds retry_delay(int failures);

// The pause before that retry when the registrar asked to wait `retry_after` (zero when it did
// not): never shorter than what it asked.
std::chrono::seconds retry_pause(int failures, std::chrono::seconds retry_after);

// Why a registration failed. A refusal of the credentials cannot mend itself and is final;
// anything else may, and is retried: a server whose certificate the trust anchor does not accept
// (a captive portal in front of the network ends by itself), and the network's failures (no
// route, a transport error, a timeout, 408, 5xx).
enum class FailureCause { refused, untrusted, network };

// The cause of a failure from the registrar's final status code (0 when none came) and whether a
// TLS handshake refused the server's certificate since the last state: 401 and 407 (a challenge
// answered with the stored credentials, refused again), 403 and 404 are refusals.
FailureCause failure_cause(int status_code, bool certificate_refused);

// The page's name of a cause: "refused", "untrusted", "network".
std::string_view cause_name(FailureCause cause);

// The accounts of the core, in its order; the list and its elements stay the core's.
template <class Fn>
void each_account(LinphoneCore* core, Fn fn) {
  for (const bctbx_list_t* node = linphone_core_get_proxy_config_list(core); node != nullptr;
       node = bctbx_list_next(node)) {
    fn(static_cast<LinphoneProxyConfig*>(bctbx_list_get_data(node)));
  }
}

// Registered, or a REGISTER or un-REGISTER on its way ("progress"): the registrar may hold a
// binding of it.
bool registered_or_in_progress(LinphoneProxyConfig* account);

// Turns the account's registration off: the engine sends the un-REGISTER, with the credentials it
// still holds, and reports the outcome as a registration state.
void stop_registering(LinphoneProxyConfig* account);

class RegistrationUpkeep {
 public:
  // Stops every account's registration; the accounts and credentials are removed by
  // `drive_registrations` once no account is registered any more, or SIGN_OUT_WAIT has passed.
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
  // Retry-After of a "failed". Gives whether the page is to hear it: not a state of an earlier
  // account being ended, nor of one no longer in the core, nor any state of a refused account
  // after its refusal (its registration is turned off, which the engine reports too).
  struct Failure {
    FailureCause cause = FailureCause::network;
    std::chrono::seconds retry_after{0};
  };
  bool on_state(LinphoneCore* core, LinphoneProxyConfig* account, LinphoneRegistrationState state,
                const Failure& failure, UpkeepClock::time_point now);
  // Whether an account of the core is to be registered (its registration is on, also while a
  // retry holds it back), so the page is to hear of a lost network; a refused account is not.
  bool wants_registration(LinphoneCore* core) const;
  // The server can be reached again: every retry that waits is due now (or once the registrar's
  // Retry-After has passed), whatever the back-off had reached.
  void on_network_back(UpkeepClock::time_point now);

  // After each iterate step: ends a sign-out or earlier accounts that are done, starts an account
  // that waited for them, turns a refused account's registration off (so that no network change,
  // refresh or return of the server sends its REGISTER again), holds back the engine's own
  // retries of failed registrations and makes the retries that are due.
  void drive_registrations(LinphoneCore* core, UpkeepClock::time_point now);

 private:
  struct Retry {
    int failures = 0;
    UpkeepClock::time_point due;
    UpkeepClock::time_point not_before;  // the registrar's Retry-After
    bool held = false;                   // the engine's own retry is stopped
  };
  void remove_accounts(LinphoneCore* core, const std::set<LinphoneProxyConfig*>& accounts);

  std::optional<UpkeepClock::time_point> sign_out_until_;
  std::map<LinphoneProxyConfig*, Retry> retries_;
  std::set<LinphoneProxyConfig*> refused_;  // until ended: never registered again
  bool network_back_ = false;
  std::set<LinphoneProxyConfig*> ending_;
  UpkeepClock::time_point ending_until_;
  LinphoneProxyConfig* waiting_start_ = nullptr;  // the new account, while earlier ones end
};

}  // namespace vn::engine
