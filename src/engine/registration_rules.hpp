#pragma once
// What the binding decides about the accounts, apart from the engine calls that carry it out
// (RegistrationUpkeep, registration_upkeep.*): one account at a time (a Connect ends the earlier
// accounts first), a sign-out that keeps the credentials until the registrar has answered the
// un-REGISTER, a refusal of the credentials that is final, and retries of the other failures
// that back off while the registrar stays away and come at once when the server is found again.
// Accounts are opaque keys; the engine tells what it knows of each, and the time.

#include <chrono>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace vn::engine {

using UpkeepClock = std::chrono::steady_clock;
using UpkeepTime = UpkeepClock::time_point;

// The one "never": a time that never comes.
inline constexpr UpkeepTime NEVER = UpkeepTime::max();

// How long a sign-out, or the end of an earlier account, waits for the registrar's answer before
// the accounts go regardless.
inline constexpr std::chrono::seconds SIGN_OUT_WAIT{5};

// The first pause before a failed registration is retried, which is also the engine's own pause
// (its setting, setup.cpp), and the longest pause of the back-off, which only the binding keeps.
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

// The cause of a "failed" and the registrar's Retry-After (zero when it asked none).
struct Failure {
  FailureCause cause = FailureCause::network;
  std::chrono::seconds retry_after{0};
};

// An account, as the engine's handle of it; never dereferenced here.
using AccountKey = const void*;

// What the engine knows of an account of its core.
struct AccountFacts {
  AccountKey key = nullptr;
  bool on = false;     // its registration is on
  bool bound = false;  // registered, or a REGISTER or un-REGISTER on its way: the registrar may hold a binding
};
// The core's accounts, in its order.
using Accounts = std::vector<AccountFacts>;

// A registration state of an account, as the engine reports it.
enum class AccountState { none, progress, ok, cleared, failed };

// What the engine is to do, in this order: remove every account and credential (a sign-out
// ends); remove these accounts, then the credentials no remaining account uses; turn these
// accounts' registration off (the engine un-REGISTERs a bound one); stop the engine's own retry
// of these; register these afresh (off first when on, then on). Nothing is due by time alone
// before `wait_until`.
struct UpkeepActions {
  bool remove_all = false;
  std::vector<AccountKey> remove;
  std::vector<AccountKey> stop;
  std::vector<AccountKey> hold;
  std::vector<AccountKey> register_afresh;
  UpkeepTime wait_until = NEVER;
};

class RegistrationRules {
 public:
  // Sign Out: every account's registration goes off; the accounts and credentials are removed by
  // `step` once none is bound any more, or SIGN_OUT_WAIT has passed.
  UpkeepActions sign_out(UpkeepTime now, const Accounts& accounts);
  // A Connect, first of all: a sign-out still pending ends now (every account and credential
  // goes); then every earlier account is ended: one that is bound un-REGISTERs and is removed
  // once answered (SIGN_OUT_WAIT at most), any other is removed now.
  UpkeepActions finish_sign_out();
  UpkeepActions end_earlier_accounts(UpkeepTime now, const Accounts& accounts);
  // The Connect's new account, in the core now: registers at once, or once the earlier accounts
  // are gone.
  UpkeepActions add_account(AccountKey account);

  // A registration state of `account` (`present`: still in the core; `on`: its registration is
  // on); `failure` tells the cause of a "failed". Gives whether the page is to hear it: not a
  // state of an earlier account being ended, nor of one no longer in the core, nor any state of a
  // refused account after its refusal. A refusal's registration goes off at the next step; any
  // other failure is retried after `retry_pause`, the engine's own retry held back.
  bool on_state(UpkeepTime now, AccountKey account, bool present, bool on, AccountState state, const Failure& failure);
  // The server is found again: every retry that waits is due now (or once the registrar's
  // Retry-After has passed), whatever the back-off had reached; an account that is on but holds
  // no binding and waits for no retry registers afresh at the next step.
  void on_network_back(UpkeepTime now);

  // After each iterate step: what is due now.
  UpkeepActions step(UpkeepTime now, const Accounts& accounts);

  // Whether an incoming call may ring: not while a sign-out is under way, nor with no account.
  bool takes_calls(const Accounts& accounts) const;
  // Whether an account is to be registered (on, also while a retry holds it back), so the page is
  // to hear of a lost server; a refused account is not.
  bool wants_registration(const Accounts& accounts) const;

 private:
  struct Retry {
    int failures = 0;
    UpkeepTime due = NEVER;
    UpkeepTime not_before;  // the registrar's Retry-After
    bool held = false;      // the engine's own retry is stopped
  };
  void forget(AccountKey account);
  void removing(AccountKey account, UpkeepActions& actions);
  UpkeepTime next_due() const;

  bool signing_out_ = false;
  UpkeepTime sign_out_until_ = NEVER;
  std::map<AccountKey, Retry> retries_;
  std::set<AccountKey> refused_;  // until ended: never registered again
  bool network_back_ = false;
  std::set<AccountKey> ending_;
  UpkeepTime ending_until_ = NEVER;
  std::set<AccountKey> removed_;      // told to go: kept from the page until out of the core
  AccountKey waiting_start_ = nullptr;  // the new account, while earlier ones end
};

}  // namespace vn::engine
