/*
 * Keeps the per-account registration bookkeeping: retry counts and due times, refused accounts,
 * accounts being ended or removed, a pending sign-out, and a new account waiting for earlier ones
 * to end. The engine side reports through on_state and on_network_back and calls step after each
 * iterate; sign_out, end_earlier_accounts, add_account and step answer with the actions to carry
 * out and the next due time. Accounts gone from the core are dropped from every set at the start
 * of step.
 */
#include "engine/registration_rules.hpp"

#include <algorithm>
#include <utility>

namespace vn::engine {

std::chrono::seconds retry_delay(int failures) {
  if (failures <= 2) return FIRST_RETRY;
  // Capping at four doublings keeps the shift small: failures 3, 4 and 5 give 10, 20 and 40
  // seconds, and from 6 on the 80 is clamped to 60.
  const int doublings = std::min(failures - 2, 4);
  return std::min(FIRST_RETRY * (1 << doublings), LONGEST_RETRY);
}

std::chrono::seconds retry_pause(int failures, std::chrono::seconds retry_after) {
  // With 1 failure and a Retry-After of 30 seconds the pause is 30; with none asked it is the
  // back-off's 5.
  return std::max(retry_delay(failures), retry_after);
}

FailureCause failure_cause(int status_code, bool certificate_refused) {
  // The status code wins over the certificate flag: 401 with a refused certificate is still
  // refused, while 0 with one is untrusted.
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

namespace {
const AccountFacts* find(const Accounts& accounts, AccountKey key) {
  const auto found = std::ranges::find(accounts, key, &AccountFacts::key);
  return found == accounts.end() ? nullptr : &*found;
}
}  // namespace

void RegistrationRules::forget(AccountKey account) {
  retries_.erase(account);
  refused_.erase(account);
  ending_.erase(account);
  removed_.erase(account);
  if (waiting_start_ == account) waiting_start_ = nullptr;
}

void RegistrationRules::removing(AccountKey account, UpkeepActions& actions) {
  forget(account);
  // The states that the removal reports are of an account being ended, kept from the page.
  removed_.insert(account);
  actions.remove.push_back(account);
}

UpkeepTime RegistrationRules::next_due() const {
  // The earliest of the sign-out deadline, the shared deadline of the accounts being ended, and
  // every retry's due time; NEVER when none applies.
  UpkeepTime next = signing_out_ ? sign_out_until_ : NEVER;
  if (!ending_.empty()) next = std::min(next, ending_until_);
  for (const auto& [account, retry] : retries_) next = std::min(next, retry.due);
  return next;
}

UpkeepActions RegistrationRules::sign_out(UpkeepTime now, const Accounts& accounts) {
  retries_.clear();
  refused_.clear();
  ending_.clear();
  waiting_start_ = nullptr;
  signing_out_ = true;
  sign_out_until_ = now + SIGN_OUT_WAIT;
  UpkeepActions actions;
  for (const AccountFacts& account : accounts) {
    if (account.on) actions.stop.push_back(account.key);
  }
  actions.wait_until = next_due();
  return actions;
}

UpkeepActions RegistrationRules::finish_sign_out() {
  // Without a pending sign-out nothing is removed; only the next due time is given.
  if (!signing_out_) return {.wait_until = next_due()};
  signing_out_ = false;
  sign_out_until_ = NEVER;
  retries_.clear();
  refused_.clear();
  return {.remove_all = true, .wait_until = next_due()};
}

UpkeepActions RegistrationRules::end_earlier_accounts(UpkeepTime now, const Accounts& accounts) {
  UpkeepActions actions;
  for (const AccountFacts& account : accounts) {
    retries_.erase(account.key);
    // An account that holds no binding, or the new account of an earlier Connect still waiting,
    // has no un-REGISTER to wait for and is removed at once.
    if (account.key == waiting_start_ || !account.bound) {
      removing(account.key, actions);
    } else if (ending_.insert(account.key).second) {
      // One deadline serves all accounts being ended, moved on by each newly added one.
      ending_until_ = now + SIGN_OUT_WAIT;
      actions.stop.push_back(account.key);
    }
  }
  waiting_start_ = nullptr;
  actions.wait_until = next_due();
  return actions;
}

UpkeepActions RegistrationRules::add_account(AccountKey account) {
  // A new account, whatever an earlier one of the same handle was.
  forget(account);
  UpkeepActions actions;
  if (ending_.empty()) {
    actions.register_afresh.push_back(account);
  } else {
    waiting_start_ = account;
  }
  actions.wait_until = next_due();
  return actions;
}

bool RegistrationRules::on_state(UpkeepTime now, AccountKey account, bool present, bool on, AccountState state,
                                 const Failure& failure) {
  // Any of these returns false: the page does not hear the state, and no retry is booked.
  if (!present || ending_.contains(account) || removed_.contains(account) || refused_.contains(account)) return false;
  if (state != AccountState::failed) {
    // Registered, or left to the engine (cleared, or held back while the network is down).
    if (state != AccountState::progress) retries_.erase(account);
    return true;
  }
  // No retry is booked during a sign-out or for an account whose registration is off.
  if (signing_out_ || !on) return true;
  if (failure.cause == FailureCause::refused) {
    // Reported once; its registration goes off at the next step.
    retries_.erase(account);
    refused_.insert(account);
    return true;
  }
  // Creates the entry on the first failure; resetting held makes the next step stop the engine's
  // own retry again.
  Retry& retry = retries_[account];
  retry.held = false;
  ++retry.failures;
  retry.not_before = now + failure.retry_after;
  retry.due = now + retry_pause(retry.failures, failure.retry_after);
  return true;
}

void RegistrationRules::on_network_back(UpkeepTime now) {
  network_back_ = true;
  // Each waiting retry becomes due now, or at the registrar's Retry-After time if that is later.
  for (auto& [account, retry] : retries_) retry.due = std::max(now, retry.not_before);
}

UpkeepActions RegistrationRules::step(UpkeepTime now, const Accounts& accounts) {
  // An account no longer in the core is forgotten.
  const auto gone = [&](AccountKey account) { return find(accounts, account) == nullptr; };
  std::erase_if(retries_, [&](const auto& entry) { return gone(entry.first); });
  std::erase_if(refused_, gone);
  std::erase_if(ending_, gone);
  std::erase_if(removed_, gone);
  if (waiting_start_ != nullptr && gone(waiting_start_)) waiting_start_ = nullptr;

  if (signing_out_) {
    const bool bound = std::ranges::any_of(accounts, &AccountFacts::bound);
    if (!bound || now >= sign_out_until_) return finish_sign_out();
    return {.wait_until = next_due()};
  }
  UpkeepActions actions;
  std::vector<AccountKey> answered;
  for (AccountKey account : ending_) {
    // The purge above left only keys still in the core, so find does not give null here, nor in
    // the loops below.
    if (!find(accounts, account)->bound || now >= ending_until_) answered.push_back(account);
  }
  for (AccountKey account : answered) removing(account, actions);
  // The waiting account registers only once every earlier account has been removed.
  if (ending_.empty() && waiting_start_ != nullptr) actions.register_afresh.push_back(std::exchange(waiting_start_, nullptr));

  for (AccountKey account : refused_) {
    if (find(accounts, account)->on) actions.stop.push_back(account);
  }
  if (std::exchange(network_back_, false)) {
    // The engine refreshes the registrations it holds when the network returns, but not one that
    // a retry holds back: that one starts anew, unless it waits for a Retry-After or was refused.
    for (const AccountFacts& account : accounts) {
      if (account.on && !account.bound && !retries_.contains(account.key) && !refused_.contains(account.key)) {
        actions.register_afresh.push_back(account.key);
      }
    }
  }
  // An account whose registration was turned off meanwhile (the application closing) is left be.
  std::erase_if(retries_, [&](const auto& entry) { return !find(accounts, entry.first)->on; });
  for (auto& [account, retry] : retries_) {
    if (!retry.held) {
      actions.hold.push_back(account);
      retry.held = true;
    }
    if (retry.due <= now) {
      actions.register_afresh.push_back(account);
      // NEVER keeps the account from registering again at every step until a new failure books
      // another retry.
      retry.due = NEVER;
    }
  }
  actions.wait_until = next_due();
  return actions;
}

bool RegistrationRules::takes_calls(const Accounts& accounts) const { return !signing_out_ && !accounts.empty(); }

bool RegistrationRules::wants_registration(const Accounts& accounts) const {
  return std::ranges::any_of(accounts, [&](const AccountFacts& account) { return account.on && !refused_.contains(account.key); });
}

}  // namespace vn::engine
