/*
 * Each engine command here is given input it must refuse, and its outcome is compared with an
 * expected string. outcome turns both success and failure into one string. The register cases
 * check which rejection wins when several apply, and that nothing in the engine or the application
 * changed. The call-control cases run with no call in progress. One case sets the engine's call
 * limit to zero so that a call cannot start, then raises it again.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/commands.hpp"
#include "engine_harness.hpp"

namespace vn::engine::testing {
namespace {

using namespace std::string_literals;

// A success becomes "resolved " plus the JSON dump, so a command that succeeds with null reads
// "resolved null" and cannot be confused with an error text.
std::string outcome(const base::Result<base::Json>& r) { return r.ok() ? "resolved " + r->dump() : r.error(); }

// Each rejection comes before any change to the engine, in the order of the checks.
TEST(CommandErrors, RegisterChecksInOrderAndChangesNothing) {
  // The NUL offsets fit the identity text sip:extension@domain. "10\0 01" gives 4+2=6. A NUL at
  // index 3 of the domain gives 4+4+1+3=12. A NUL in the password is counted within the password.
  // The identity rejection wins over a NUL in the password, so the password is checked after the
  // identity. "sip:1@" plus 251 bytes of domain is 257 bytes, one past the 256 that the call cases
  // still accept.
  struct Case {
    const char* name;
    std::string domain, extension, password, expected;
  } cases[] = {
      {"NUL first in the extension", "localhost", "\0" "1001"s, "pw", nul_byte_message(4)},
      {"NUL in the domain", "loc\0alhost"s, "1001", "pw", nul_byte_message(5 + 4 + 3)},
      {"NUL in the extension before an invalid domain", "bad domain", "10\0" "01"s, "pw", nul_byte_message(6)},
      {"invalid identity", "bad domain", "1001", "pw", "Invalid SIP identity address"},
      {"invalid identity before a NUL in the password", "bad domain", "1001", "p\0w"s, "Invalid SIP identity address"},
      {"NUL in the password, at its own position", "localhost", "1001", "sec\0ret"s, nul_byte_message(3)},
      {"identity beyond the address bound", std::string(251, 'd'), "1", "pw", "Invalid SIP identity address"},
      {"identity of 10 MB", "localhost", std::string(10 << 20, '1'), "pw", "Invalid SIP identity address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(cmd_register(c.domain, c.extension, c.password)), c.expected) << c.name;
  }
  // Failed registrations leave no account and queue no application event.
  EXPECT_EQ(accounts(), 0);
  EXPECT_TRUE(app().pending().empty()) << app().history();
}

// Each command runs when the array is built, in the order listed, before any comparison.
TEST(CommandErrors, CallCommandsWithoutACall) {
  struct Case {
    const char* name;
    base::Result<base::Json> result;
    std::string expected;
  } cases[] = {
      {"call with NUL", cmd_call("sip:\0" "2000@localhost"s), nul_byte_message(4)},
      {"call unparsable, as typed", cmd_call(" sip:2000@@x "), "Invalid SIP address:  sip:2000@@x "},
      {"call the empty address", cmd_call(""), "Invalid SIP address: "},
      // Up to the address bound the engine reads the address, and the text repeats it whole;
      // beyond it the engine never sees it, and the text repeats its start.
      {"call 256 bytes without host", cmd_call("sip:" + std::string(251, 'a') + "@"),
       "Invalid SIP address: sip:" + std::string(251, 'a') + "@"},
      {"call 257 bytes", cmd_call("sip:" + std::string(243, 'a') + "@localhost"),
       "Invalid SIP address: sip:" + std::string(60, 'a') + "\u2026 (257 bytes)"},
      {"call 10 MB", cmd_call("sip:2000@" + std::string(10 << 20, 'h')),
       "Invalid SIP address: sip:2000@" + std::string(55, 'h') + "\u2026 (10485769 bytes)"},
      {"accept", cmd_accept(), "No incoming call"},
      {"hangup", cmd_hangup(), "resolved null"},
      {"hold", cmd_hold(), "No active call"},
      {"resume", cmd_resume(), "No held call"},
      {"dtmf lower-case", cmd_send_dtmf(U'a'), "Invalid DTMF digit: a"},
      {"dtmf not ASCII", cmd_send_dtmf(U'\u00e9'), "Invalid DTMF digit: \u00e9"},
      {"dtmf upper-case", cmd_send_dtmf(U'A'), "No active call"},
      {"transfer NUL target", cmd_transfer("sip:\0"s), "No active call"},
      {"redirect NUL target", cmd_redirect("sip:\0"s), "No incoming call"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.result), c.expected) << c.name;
}

// The engine starts no call beyond its maximum number of calls (set to none here).
TEST(CommandErrors, CallThatTheEngineCannotStart) {
  // The limit is set back to 5 after the comparison. EXPECT_EQ does not end the test, so the reset
  // still runs when the comparison fails.
  with_core([](LinphoneCore* core) { linphone_core_set_max_calls(core, 0); });
  EXPECT_EQ(outcome(cmd_call("sip:2000@localhost")), "Could not initiate call");
  with_core([](LinphoneCore* core) { linphone_core_set_max_calls(core, 5); });
}

TEST(CommandErrors, DeviceIdsWithNul) {
  // The NUL offset is counted within the device id: "mic\0" gives 3, and "\0" gives 0.
  EXPECT_EQ(outcome(cmd_set_input_device("mic\0"s)), nul_byte_message(3));
  EXPECT_EQ(outcome(cmd_set_output_device("\0"s)), nul_byte_message(0));
}

}  // namespace
}  // namespace vn::engine::testing
