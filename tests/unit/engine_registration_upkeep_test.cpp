/*
 * Tests the registration rules. retry_delay, retry_pause, failure_cause and cause_name are checked
 * directly. A table of scenarios is then replayed against RegistrationRules through FakeEngine.
 * FakeEngine keeps a list of AccountFacts as the core and carries out the UpkeepActions that the
 * rules return. It renders as text what it removed, stopped, held, registered and waited for, and
 * whether a state reached the page, and each line of a rule compares that text with its expected
 * outcome.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/registration_rules.hpp"

namespace vn::engine {
namespace {

using std::chrono::seconds;
using namespace std::chrono_literals;

// A registrar that stays away is asked twice at the engine's first pace, then ever more rarely,
// never less often than once a minute.
TEST(RetryDelay, StartsAtTheFirstPaceThenDoublesUpToAMinute) {
  // Failures 1 and 2 give 5 s, then each doubles: 3 gives 10, 4 gives 20, 5 gives 40, and 6 would
  // give 80 but is capped at 60. 50 failures still give 60 s.
  const std::pair<int, seconds> cases[] = {{1, seconds(5)},  {2, seconds(5)},  {3, seconds(10)}, {4, seconds(20)},
                                           {5, seconds(40)}, {6, seconds(60)}, {50, seconds(60)}};
  for (const auto& [failures, delay] : cases) EXPECT_EQ(retry_delay(failures), delay) << failures;
}

// A Retry-After of the registrar is never cut short by the back-off, and a short one does not
// hurry it either.
TEST(RetryPause, IsTheBackOffOrTheRegistrarsRetryAfterWhicheverIsLonger) {
  const struct {
    int failures;
    seconds retry_after;
    seconds pause;
  } cases[] = {{1, seconds(0), seconds(5)},     {1, seconds(2), seconds(5)},    {1, seconds(30), seconds(30)},
               {4, seconds(10), seconds(20)},   {6, seconds(120), seconds(120)}, {6, seconds(0), seconds(60)}};
  // The pause is the larger of retry_delay(failures) and retry_after. With 4 failures and 10 s,
  // the 20 s back-off wins; with 6 failures and 120 s, the Retry-After wins.
  for (const auto& c : cases) EXPECT_EQ(retry_pause(c.failures, c.retry_after), c.pause) << c.failures << " " << c.retry_after.count();
}

// Only a refusal of the credentials is final; whatever else fails may mend itself.
TEST(FailureCause, RefusalsOfTheCredentialsAreFinalARefusedCertificateIsUntrustedTheRestIsTheNetworks) {
  struct Case {
    int code;
    bool certificate_refused;
    FailureCause cause;
  };
  // 401, 403, 404 and 407 are refusals, and 401 stays a refusal even when a certificate was
  // refused. A refused certificate with any other code, 0 included, is untrusted. Everything else,
  // 0 and the 5xx codes included, counts as the network's.
  const Case cases[] = {
      {401, false, FailureCause::refused}, {403, false, FailureCause::refused}, {404, false, FailureCause::refused},
      {407, false, FailureCause::refused}, {401, true, FailureCause::refused},  {0, false, FailureCause::network},
      {408, false, FailureCause::network}, {500, false, FailureCause::network}, {503, false, FailureCause::network},
      {504, false, FailureCause::network}, {503, true, FailureCause::untrusted}, {0, true, FailureCause::untrusted}};
  for (const auto& c : cases) EXPECT_EQ(failure_cause(c.code, c.certificate_refused), c.cause) << c.code;
  EXPECT_EQ(cause_name(FailureCause::refused), "refused");
  EXPECT_EQ(cause_name(FailureCause::untrusted), "untrusted");
  EXPECT_EQ(cause_name(FailureCause::network), "network");
}


// What happens to the rules: the user's Connect (of account A, B, ...) and Sign Out, a
// registration state the engine reports, the server found again or lost, an incoming call, the
// application turning an account's registration off as it closes, the step after an iterate.
struct Happening {
  // connect, engine_state and turn_off carry an account; the others leave account at 0.
  enum Kind { connect, sign_out, engine_state, server_back, server_lost, call_comes, turn_off, step } kind;
  char account = 0;
  AccountState state = AccountState::none;
  // Filled only by failed(); other happenings carry a value-initialized Failure.
  Failure failure{};
};
Happening connect(char account) { return {Happening::connect, account}; }
Happening state(char account, AccountState state) { return {Happening::engine_state, account, state}; }
Happening registered(char account) { return state(account, AccountState::ok); }
Happening cleared(char account) { return state(account, AccountState::cleared); }
Happening unbound(char account) { return state(account, AccountState::none); }
Happening failed(char account, FailureCause cause, seconds retry_after = 0s) {
  return {Happening::engine_state, account, AccountState::failed, {cause, retry_after}};
}
Happening turn_off(char account) { return {Happening::turn_off, account}; }
const Happening sign_out{Happening::sign_out};
const Happening server_back{Happening::server_back};
const Happening server_lost{Happening::server_lost};
const Happening call_comes{Happening::call_comes};
const Happening step{Happening::step};

// The engine as the rules see it: a core of accounts that does what the rules decide. What it is
// told to do reads "remove all", "remove A" ("remove A (reported)" when the state its removal
// reports would reach the page), "stop A", "hold A", "register A", then "wait 5s" for
// the time until anything is next due; a state reads "report" or "hide" (the page hears it or
// not), and so does a lost server; a call reads "takes calls" or "takes no call".
class FakeEngine {
 public:
  std::string happen(UpkeepTime now, const Happening& h) {
    // account 0 marks a happening without an account, and it maps to a null key.
    const AccountKey key = h.account != 0 ? key_of(h.account) : nullptr;
    switch (h.kind) {
      case Happening::connect: {
        // A Connect first finishes any sign-out, then asks the rules to end earlier accounts while
        // the core still holds them, and only then adds the new account, off and unbound. Only
        // add_account's wait is shown, after every action in order.
        std::string done = carry_out(now, rules_.finish_sign_out());
        done = join(done, carry_out(now, rules_.end_earlier_accounts(now, core_)));
        core_.push_back({key, false, false});
        const UpkeepActions added = rules_.add_account(key);
        return join(join(done, carry_out(now, added)), wait(now, added));
      }
      case Happening::sign_out: return carried_out(now, rules_.sign_out(now, core_));
      case Happening::engine_state: {
        AccountFacts* account = find(key);
        // Mirrors the engine's binding: progress or ok count as bound, and any other state
        // unbinds. A state for an account missing from the core changes nothing here.
        if (account != nullptr) account->bound = h.state == AccountState::progress || h.state == AccountState::ok;
        // The rules are told whether the core holds the account and whether it is on; their answer
        // alone decides report or hide.
        const bool report = rules_.on_state(now, key, account != nullptr, account != nullptr && account->on, h.state, h.failure);
        return report ? "report" : "hide";
      }
      case Happening::server_back: rules_.on_network_back(now); return "";
      // A lost server reaches the page only while the rules want some account registered.
      case Happening::server_lost: return rules_.wants_registration(core_) ? "report" : "hide";
      case Happening::call_comes: return rules_.takes_calls(core_) ? "takes calls" : "takes no call";
      // find is not checked here, so turn_off must name an account that is in the core.
      case Happening::turn_off: find(key)->on = false; return "";
      case Happening::step: return carried_out(now, rules_.step(now, core_));
    }
    // Reached only for a Kind outside the enum; "?" then fails the comparison.
    return "?";
  }

 private:
  // Keys are addresses of elements of the static slots_, one per capital letter, so a letter maps
  // to the same key in every engine; name_of reverses this by pointer difference.
  static AccountKey key_of(char account) { return &slots_[static_cast<std::size_t>(account - 'A')]; }
  static std::string name_of(AccountKey key) {
    return std::string(1, static_cast<char>('A' + (static_cast<const int*>(key) - slots_.data())));
  }
  AccountFacts* find(AccountKey key) {
    for (AccountFacts& account : core_) {
      if (account.key == key) return &account;
    }
    return nullptr;
  }
  static std::string join(const std::string& a, const std::string& b) {
    // Joins with "; " and drops empty parts, so no action renders as "".
    return a.empty() ? b : b.empty() ? a : a + "; " + b;
  }
  // Carries out actions in a fixed order: remove all, remove, stop, hold, then register, which is
  // the order they appear in outcomes. A key missing from the core is still named but nothing is
  // acted on.
  std::string carry_out(UpkeepTime now, const UpkeepActions& actions) {
    std::string done;
    if (actions.remove_all) {
      core_.clear();
      done = "remove all";
    }
    const auto each = [&](const std::vector<AccountKey>& keys, std::string_view verb, auto act) {
      for (AccountKey key : keys) {
        done = join(done, std::string(verb) + " " + name_of(key));
        if (AccountFacts* account = find(key)) act(*account);
      }
    };
    // The engine reports a state of an account it removes, while still holding it.
    each(actions.remove, "remove", [&](AccountFacts& account) {
      // Adds " (reported)" when the rules would let the removal's none state reach the page.
      if (rules_.on_state(now, account.key, true, account.on, AccountState::none, {})) done += " (reported)";
      const AccountKey key = account.key;
      std::erase_if(core_, [key](const AccountFacts& a) { return a.key == key; });
    });
    each(actions.stop, "stop", [](AccountFacts& account) { account.on = false; });
    each(actions.hold, "hold", [](AccountFacts&) {});
    // A fresh registration marks the account both on and bound until the engine reports another
    // state.
    each(actions.register_afresh, "register", [](AccountFacts& account) { account.on = account.bound = true; });
    return done;
  }
  static std::string wait(UpkeepTime now, const UpkeepActions& actions) {
    // NEVER means nothing is due. Otherwise the whole seconds until wait_until are shown,
    // truncated: a failure at 0 s with a 5 s back-off shows "wait 1s" at a step at 4 s.
    if (actions.wait_until == NEVER) return "";
    return "wait " + std::to_string(std::chrono::duration_cast<seconds>(actions.wait_until - now).count()) + "s";
  }
  std::string carried_out(UpkeepTime now, const UpkeepActions& actions) {
    return join(carry_out(now, actions), wait(now, actions));
  }

  // One int per letter A to Z; the addresses matter, not the values.
  static inline std::array<int, 26> slots_{};
  RegistrationRules rules_;
  Accounts core_;
};

// One happening of a rule, when it happens, and the exact text FakeEngine must produce for it.
struct Line {
  seconds at;  // since the rule's start
  Happening what;
  std::string_view outcome;
};
struct Rule {
  std::string_view rule;
  std::vector<Line> lines;
};

const FailureCause refused = FailureCause::refused;
const FailureCause untrusted = FailureCause::untrusted;
const FailureCause network = FailureCause::network;

// Each rule is a description and its timed lines. In the network retry rule, the step after each
// failure holds A and waits 5, 5, 10 and then 20 s, following retry_delay. A step before the pause
// ends reports the remaining wait, and the step when it is due registers A again.
const Rule RULES[] = {
    {"a Connect with no account registers at once, and the phone takes calls",
     {{0s, call_comes, "takes no call"},
      {0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {0s, step, ""},
      {0s, call_comes, "takes calls"}}},
    {"a refusal is reported once; its registration goes off at the next step, and nothing of it "
     "reaches the page, not even a lost server, until the next Connect",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', refused), "report"},
      {0s, server_lost, "hide"},
      {0s, step, "stop A"},
      {0s, cleared('A'), "hide"},
      {0s, server_lost, "hide"},
      {1s, server_back, ""},
      {1s, step, ""},
      {2s, connect('B'), "remove A; register B"},
      {2s, failed('B', refused), "report"}}},
    {"a network failure is retried on the back-off, the engine's own retry held back",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network), "report"},
      {0s, step, "hold A; wait 5s"},
      {4s, step, "wait 1s"},
      {5s, step, "register A"},
      {5s, failed('A', network), "report"},
      {5s, step, "hold A; wait 5s"},
      {10s, step, "register A"},
      {10s, failed('A', network), "report"},
      {10s, step, "hold A; wait 10s"},
      {20s, step, "register A"},
      {20s, failed('A', network), "report"},
      {20s, step, "hold A; wait 20s"}}},
    {"an untrusted server is retried like the network's failures",
     {{0s, connect('A'), "register A"}, {0s, failed('A', untrusted), "report"}, {0s, step, "hold A; wait 5s"}}},
    {"a registration that succeeds starts the back-off over",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network), "report"},
      {0s, step, "hold A; wait 5s"},
      {5s, step, "register A"},
      {5s, failed('A', network), "report"},
      {5s, step, "hold A; wait 5s"},
      {10s, step, "register A"},
      {10s, registered('A'), "report"},
      {10s, failed('A', network), "report"},
      {10s, step, "hold A; wait 5s"}}},
    {"a Retry-After longer than the back-off is waited for in full",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network, 30s), "report"},
      {0s, step, "hold A; wait 30s"},
      {29s, step, "wait 1s"},
      {30s, step, "register A"}}},
    {"the server found again makes a waiting retry due at once",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network), "report"},
      {0s, step, "hold A; wait 5s"},
      {2s, server_back, ""},
      {2s, step, "register A"}}},
    {"the server found again does not cut a Retry-After short",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network, 30s), "report"},
      {0s, step, "hold A; wait 30s"},
      {10s, server_back, ""},
      {10s, step, "wait 20s"},
      {30s, step, "register A"}}},
    {"the server found again registers afresh an account that is on with no binding and no retry, "
     "and leaves a bound one to the engine",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {1s, server_back, ""},
      {1s, step, ""},
      {2s, unbound('A'), "report"},
      {3s, server_back, ""},
      {3s, step, "register A"}}},
    {"a lost server is reported while an account is to be registered, also while a retry holds it back",
     {{0s, server_lost, "hide"},
      {0s, connect('A'), "register A"},
      {0s, failed('A', network), "report"},
      {0s, step, "hold A; wait 5s"},
      {1s, server_lost, "report"}}},
    {"a failure of an account whose registration is off (the application closing) is not retried, "
     "nor is one that waited",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network), "report"},
      {0s, step, "hold A; wait 5s"},
      {1s, turn_off('A'), ""},
      {5s, step, ""},
      {6s, failed('A', network), "report"},
      {6s, step, ""}}},
    {"a Sign Out un-REGISTERs, takes no call meanwhile, and removes everything once answered",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {1s, sign_out, "stop A; wait 5s"},
      {1s, call_comes, "takes no call"},
      {2s, step, "wait 4s"},
      {2s, cleared('A'), "report"},
      {2s, step, "remove all"},
      {2s, call_comes, "takes no call"},
      {2s, server_lost, "hide"}}},
    {"a Sign Out the registrar does not answer ends after SIGN_OUT_WAIT; a failure meanwhile, even "
     "a refusal, is neither retried nor held against the account",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {0s, sign_out, "stop A; wait 5s"},
      {1s, state('A', AccountState::progress), "report"},
      {1s, failed('A', network), "report"},
      {1s, state('A', AccountState::progress), "report"},
      {2s, failed('A', refused), "report"},
      {2s, state('A', AccountState::progress), "report"},
      {4s, step, "wait 1s"},
      {5s, step, "remove all"}}},
    {"a Connect during a sign-out ends it at once and registers the new account",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {0s, sign_out, "stop A; wait 5s"},
      {1s, connect('B'), "remove all; register B"},
      {1s, call_comes, "takes calls"}}},
    {"a Connect un-REGISTERs a bound earlier account, hides its states, and starts the new one once "
     "answered",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {1s, connect('B'), "stop A; wait 5s"},
      {1s, server_lost, "hide"},
      {2s, step, "wait 4s"},
      {2s, cleared('A'), "hide"},
      {2s, step, "remove A; register B"},
      {2s, registered('B'), "report"}}},
    {"an earlier account the registrar does not answer goes after SIGN_OUT_WAIT",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {0s, connect('B'), "stop A; wait 5s"},
      {5s, step, "remove A; register B"}}},
    {"an earlier account with no binding goes at once, and its retry with it",
     {{0s, connect('A'), "register A"},
      {0s, failed('A', network), "report"},
      {0s, step, "hold A; wait 5s"},
      {1s, connect('B'), "remove A; register B"},
      {1s, failed('A', network), "hide"},
      {5s, step, ""}}},
    {"a further Connect while an earlier account ends drops the account that waited for it",
     {{0s, connect('A'), "register A"},
      {0s, registered('A'), "report"},
      {0s, connect('B'), "stop A; wait 5s"},
      {1s, connect('C'), "remove B; wait 4s"},
      {2s, cleared('A'), "hide"},
      {2s, step, "remove A; register C"}}},
};

// Each rule runs on rules of its own: its lines in order, each outcome as the rule says.
TEST(RegistrationRules, FollowTheTable) {
  // Each rule gets a fresh FakeEngine, and so fresh rules and an empty core. Times are offsets
  // from one start reading, so no real waiting happens.
  for (const Rule& rule : RULES) {
    SCOPED_TRACE(rule.rule);
    FakeEngine engine;
    const UpkeepTime start = UpkeepClock::now();
    for (std::size_t i = 0; i < rule.lines.size(); ++i) {
      const Line& line = rule.lines[i];
      // Failures name the 1-based line within the rule, next to the rule's description from
      // SCOPED_TRACE.
      EXPECT_EQ(engine.happen(start + line.at, line.what), line.outcome) << "line " << i + 1;
    }
  }
}

}  // namespace
}  // namespace vn::engine
