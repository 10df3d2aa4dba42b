/*
 * Drives the command dispatcher through invoke_handler the way the shell does. Each call builds an
 * Invoke from a name, JSON or raw-byte arguments and an Answer callback, then blocks on a promise
 * that the callback fulfils. invoke_handler returning false marks a name it does not know, and no
 * answer follows. The tests pin the exact texts of argument rejections: missing keys, wrong types,
 * wrong values, bytes payloads and cut long values. They also check that accepted arguments reach
 * the command body, that task commands answer from another thread, and that every table entry can
 * be found by its name.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>

#include "app/command_table.hpp"
#include "base/script_json.hpp"

namespace vn::app {
namespace {

// known holds invoke_handler's return; ok and value hold what the Answer reported, and they keep
// their defaults when the name is unknown.
struct Outcome {
  bool known = false;
  bool ok = false;
  shell::Json value;
};

// Sends one command as the shell would and waits for its answer (tasks answer from a worker).
Outcome send(const std::string& name, std::variant<shell::Json, shell::RawBytes> args) {
  // The promise carries the answer from the Answer callback, which may run on a worker, to this
  // thread; a second set_value on it would throw, so each call may answer only once.
  std::promise<std::pair<bool, shell::Json>> answered;
  auto future = answered.get_future();
  shell::Invoke call{name, std::move(args), nullptr,
                     shell::Answer([&answered](bool ok, shell::Json v) { answered.set_value({ok, std::move(v)}); })};
  Outcome out;
  out.known = invoke_handler(call);
  // An unknown name gets no answer at all, so waiting here would block; the caller sees known
  // false, ok false and a null value.
  if (!out.known) return out;
  // The bounded wait turns a silent command into a visible failure, but get below still blocks
  // until the value arrives.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
  std::tie(out.ok, out.value) = future.get();
  return out;
}

// Json::parse throws on malformed text, so every args string passed here must be valid JSON.
Outcome send_json(const std::string& name, const std::string& args) { return send(name, shell::Json::parse(args)); }

TEST(Dispatch, UnknownNamesAreNotHandled) {
  // Matching is exact: a change of case, a space before or after, a shorter or longer name and the
  // empty name all miss.
  for (const char* name : {"cmd_foo", "CMD_CALL", "cmd_call ", " cmd_call", "cmd_cal", "cmd_call_", ""}) {
    EXPECT_FALSE(send_json(name, "{}").known) << '"' << name << '"';
  }
}

// The 24 page commands plus the microphone mute of the call screens.
TEST(Dispatch, TableHoldsEachCommandOnce) {
  EXPECT_EQ(command_table().size(), 25u);
  // find_command must return the table's own entry by address, so a name listed twice would
  // resolve to its first copy and fail the check for the second.
  for (const auto& c : command_table()) EXPECT_EQ(find_command(c.name), &c);
}

// Argument errors, one row a case: command, arguments as JSON text, the exact rejection.
TEST(Dispatch, ArgumentErrorsCarryTheExactTexts) {
  // Each rejection reads "invalid args `key` for command `name`: reason". Keys are checked in
  // declared order: cmd_register without domain reports domain even when extension also has the
  // wrong type. Keys are case-sensitive ("Address" counts as missing). Any float fails an i64 as a
  // wrong type, even 5.0, and 5e1 is shown as 50.0. 9223372036854775808, one past the largest i64,
  // is a wrong value. cmd_save_credentials declares ext where cmd_register declares extension.
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"cmd_call", "{}",
       "invalid args `address` for command `cmd_call`: command cmd_call missing required key address"},
      {"cmd_register", R"({"extension": 5, "password": "p"})",
       "invalid args `domain` for command `cmd_register`: command cmd_register missing required key domain"},
      {"cmd_register", R"({"domain": "d", "ext": "1", "pass": "p"})",
       "invalid args `extension` for command `cmd_register`: command cmd_register missing required key extension"},
      {"cmd_register", R"({"domain": "d", "extension": 1001, "password": "p"})",
       "invalid args `extension` for command `cmd_register`: invalid type: integer `1001`, expected a string"},
      {"cmd_send_dtmf", R"({"digit": "12"})",
       "invalid args `digit` for command `cmd_send_dtmf`: invalid value: string \"12\", expected a character"},
      {"cmd_send_dtmf", R"({"digit": ""})",
       "invalid args `digit` for command `cmd_send_dtmf`: invalid value: string \"\", expected a character"},
      {"cmd_send_dtmf", R"({"digit": 5})",
       "invalid args `digit` for command `cmd_send_dtmf`: invalid type: integer `5`, expected a character"},
      {"cmd_set_mini", R"({"on": 1})",
       "invalid args `on` for command `cmd_set_mini`: invalid type: integer `1`, expected a boolean"},
      {"cmd_set_mini", R"({"on": null})",
       "invalid args `on` for command `cmd_set_mini`: invalid type: null, expected a boolean"},
      {"cmd_set_always_on_top", R"({"on": "true"})",
       "invalid args `on` for command `cmd_set_always_on_top`: invalid type: string \"true\", expected a boolean"},
      {"cmd_call", R"({"address": ["a"]})",
       "invalid args `address` for command `cmd_call`: invalid type: sequence, expected a string"},
      {"cmd_call", R"({"address": {"a": 1}})",
       "invalid args `address` for command `cmd_call`: invalid type: map, expected a string"},
      {"cmd_call", R"({"address": true})",
       "invalid args `address` for command `cmd_call`: invalid type: boolean `true`, expected a string"},
      {"cmd_call", R"({"Address": "sip:a@b"})",
       "invalid args `address` for command `cmd_call`: command cmd_call missing required key address"},
      {"cmd_log_call", R"({"remote": "r", "duration": 5.5, "direction": "in"})",
       "invalid args `duration` for command `cmd_log_call`: invalid type: floating point `5.5`, expected i64"},
      {"cmd_log_call", R"({"remote": "r", "duration": 5.0, "direction": "in"})",
       "invalid args `duration` for command `cmd_log_call`: invalid type: floating point `5.0`, expected i64"},
      {"cmd_log_call", R"({"remote": "r", "duration": 5e1, "direction": "in"})",
       "invalid args `duration` for command `cmd_log_call`: invalid type: floating point `50.0`, expected i64"},
      {"cmd_log_call", R"({"remote": "r", "duration": 9223372036854775808, "direction": "in"})",
       "invalid args `duration` for command `cmd_log_call`: invalid value: integer `9223372036854775808`, expected i64"},
      {"cmd_log_call", R"({"remote": "r", "duration": "5", "direction": "in"})",
       "invalid args `duration` for command `cmd_log_call`: invalid type: string \"5\", expected i64"},
      {"cmd_log_call", R"({"duration": "x"})",
       "invalid args `remote` for command `cmd_log_call`: command cmd_log_call missing required key remote"},
      {"cmd_set_mute", R"({"on": "yes"})",
       "invalid args `on` for command `cmd_set_mute`: invalid type: string \"yes\", expected a boolean"},
      {"cmd_save_credentials", R"({"domain": "d", "extension": "1", "password": "p"})",
       "invalid args `ext` for command `cmd_save_credentials`: command cmd_save_credentials missing required key ext"},
  };
  // Each case must reach a command, answer not-ok, and answer exactly the expected text as a JSON
  // string.
  for (const auto& c : cases) {
    const Outcome out = send_json(c.name, c.args);
    ASSERT_TRUE(out.known) << c.name;
    EXPECT_FALSE(out.ok) << c.name << ' ' << c.args;
    EXPECT_EQ(out.value, shell::Json(c.error)) << c.name << ' ' << c.args;
  }
}

TEST(Dispatch, FoundStringsAreQuotedWithEscapes) {
  // The digit holds four characters: a, a quote, a backslash and a newline. The reason quotes the
  // found value again with the quote, backslash and newline escaped.
  const Outcome out = send_json("cmd_send_dtmf", R"({"digit": "a\"\\\n"})");
  EXPECT_EQ(out.value, shell::Json("invalid args `digit` for command `cmd_send_dtmf`: invalid value: string "
                                   "\"a\\\"\\\\\\n\", expected a character"));
}

// A page string with a lone surrogate has no UTF-8 text: a text or character argument holding
// one gets the wrong-value reason, any other kind the wrong-type reason; a long found value is
// cut, with its length.
TEST(Dispatch, PageStringsThatAreNoTextAndLongValuesKeepTheDispatcherForms) {
  // The read result is dereferenced unchecked, so each text given here must read successfully.
  const auto script = [](const std::string& text) { return *base::read_script_json(text, 128); };
  struct Case {
    std::string name;
    shell::Json args;
    std::string error;
  };
  std::string newlines;
  // The loop builds 63 copies of the two-character escape \n. With the escaped leading quote, that
  // makes the 64 characters kept from the 301-byte value. The 10 << 20 case likewise keeps 64 x's,
  // then an ellipsis and the size, 10485760 bytes.
  for (int i = 0; i < 63; ++i) newlines += "\\n";
  const std::vector<Case> cases = {
      {"cmd_call", script(R"({"address":"sip:\ud800@x"})"),
       R"(invalid args `address` for command `cmd_call`: invalid value: string "sip:\u{d800}@x", expected a string)"},
      {"cmd_send_dtmf", script(R"({"digit":"\udfff"})"),
       R"(invalid args `digit` for command `cmd_send_dtmf`: invalid value: string "\u{dfff}", expected a character)"},
      {"cmd_set_mini", script(R"({"on":"\ud800\n"})"),
       R"(invalid args `on` for command `cmd_set_mini`: invalid type: string "\u{d800}\n", expected a boolean)"},
      {"cmd_set_mini", shell::Json{{"on", std::string(10 << 20, 'x')}},
       "invalid args `on` for command `cmd_set_mini`: invalid type: string \"" + std::string(64, 'x') +
           "\u2026\" (10485760 bytes), expected a boolean"},
      {"cmd_send_dtmf", shell::Json{{"digit", "\"" + std::string(300, '\n')}},
       "invalid args `digit` for command `cmd_send_dtmf`: invalid value: string \"\\\"" + newlines +
           "\u2026\" (301 bytes), expected a character"},
  };
  for (const auto& c : cases) {
    const Outcome out = send(c.name, c.args);
    ASSERT_TRUE(out.known) << c.name;
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.value, shell::Json(c.error)) << c.name;
  }
  // Keys the command does not declare are not looked at: the body runs (here without the engine).
  EXPECT_EQ(send("cmd_hangup", script(R"({"junk":"\ud800"})")).value, shell::Json("Linphone not initialized"));
}

// Arguments that decode: the body runs (whatever it then answers), never an argument error.
TEST(Dispatch, AcceptedArgumentsReachTheBody) {
  // Decodable arguments include both i64 extremes, undeclared extra keys, a non-number where a
  // command declares no such key, and single characters of two-byte and four-byte UTF-8.
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"cmd_log_call", R"({"remote": "r", "duration": -9223372036854775808, "direction": "in"})"},
      {"cmd_log_call", R"({"remote": "r", "duration": 9223372036854775807, "direction": "out", "extra": 1})"},
      {"cmd_hangup", R"({"address": 5, "x": null})"},
      {"cmd_send_dtmf", R"({"digit": "#"})"},
      {"cmd_send_dtmf", R"({"digit": "é"})"},
      {"cmd_send_dtmf", R"({"digit": "😀"})"},
      {"cmd_set_mini", R"({"on": false})"},
  };
  for (const auto& c : cases) {
    const Outcome out = send_json(c.name, c.args);
    ASSERT_TRUE(out.known) << c.name;
    // Only a not-ok string answer starting with "invalid args" counts as an argument error; engine
    // errors such as a missing set-up do not.
    const bool arg_error = !out.ok && out.value.is_string() && out.value.get<std::string>().starts_with("invalid args");
    EXPECT_FALSE(arg_error) << c.name << ' ' << c.args << " -> " << out.value.dump();
  }
}

TEST(Dispatch, RawBytesGiveTheBytesReasonForTheFirstKey) {
  // With a bytes payload, the reason names the command's first declared key, here domain; an empty
  // payload gets the same reason.
  const Outcome out = send("cmd_register", shell::RawBytes{1, 2, 3});
  EXPECT_EQ(out.value, shell::Json("invalid args `domain` for command `cmd_register`: command cmd_register "
                                   "expected a value for key domain but the IPC call used a bytes payload"));
  const Outcome task = send("cmd_log_call", shell::RawBytes{});
  EXPECT_EQ(task.value, shell::Json("invalid args `remote` for command `cmd_log_call`: command cmd_log_call "
                                    "expected a value for key remote but the IPC call used a bytes payload"));
  // A command without arguments never looks at them.
  const Outcome none = send("cmd_hangup", shell::RawBytes{1});
  // cmd_hangup declares no keys, so even a non-empty bytes payload gives no argument error.
  EXPECT_FALSE(none.value.is_string() && none.value.get<std::string>().starts_with("invalid args"));
}

// The Answer records the thread it runs on; a task command must answer from a different thread
// than the caller's.
TEST(Dispatch, TaskCommandsAnswerFromTheRuntimeAndNotBeforeReturning) {
  std::promise<std::thread::id> where;
  auto future = where.get_future();
  // where is captured by reference and lives until the test's wait below has seen the answer.
  shell::Invoke call{"cmd_get_history", shell::Json::object(), nullptr,
                     shell::Answer([&](bool, shell::Json) { where.set_value(std::this_thread::get_id()); })};
  ASSERT_TRUE(invoke_handler(call));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(Dispatch, BackToBackTasksBothAnswer) {
  std::promise<void> first, second;
  // Two identical task calls are submitted back to back; each must fire its own Answer, so neither
  // may be dropped or merged.
  shell::Invoke a{"cmd_get_history", shell::Json::object(), nullptr, shell::Answer([&](bool, shell::Json) { first.set_value(); })};
  shell::Invoke b{"cmd_get_history", shell::Json::object(), nullptr, shell::Answer([&](bool, shell::Json) { second.set_value(); })};
  ASSERT_TRUE(invoke_handler(a));
  ASSERT_TRUE(invoke_handler(b));
  // get_future is called only after dispatch, which a promise allows even if set_value already
  // ran.
  EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace vn::app
