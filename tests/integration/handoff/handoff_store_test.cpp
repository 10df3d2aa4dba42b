// cmd_handle_token with the real credential store: run under a private gnome-keyring
// (with_keyring.sh), one process per test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "loopback_https.hpp"
#include "platform/credential_vault.hpp"
#include "provision/credentials.hpp"
#include "provision/handoff.hpp"
#include "run_coroutine.hpp"

namespace vn::provision {
namespace {

using test::LoopbackHttpsServer;
using test::TestCertificates;

// Stored before a command, so a test can tell whether the store was replaced or left alone.
const Credentials kEarlier{"old.example", "100", "old-pw"};

// The billing service stand-in answers every token with the reply registered for it.
class HandleToken : public ::testing::Test {
 protected:
  void SetUp() override {
    // The token query parameter selects the body, which is always served as a 200 JSON reply.
    server_.routes().Get("/api/client/Servicevarnokvoice/webphone_url",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           res.set_content(replies_.at(req.get_param_value("token")), "application/json");
                         });
    server_.start();
    setenv("VARNOK_HTTP_CA_FILE", TestCertificates::get().file("ca.pem").c_str(), 1);
    setenv("VARNOK_BILLING_HOST", server_.origin().substr(std::string("https://").size()).c_str(), 1);
  }

  // Reads back through the system vault, as the command itself does; a load error fails the test
  // and gives nullopt.
  static std::optional<Credentials> stored() {
    auto vault = platform::system_credential_vault();
    auto account = load_credentials(*vault);
    EXPECT_TRUE(account.ok()) << account.error();
    return account.ok() ? *account : std::nullopt;
  }

  // ASSERT_TRUE only leaves this helper; the calling test goes on.
  static void expect_stored(const Credentials& want) {
    const auto got = stored();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->domain, want.domain);
    EXPECT_EQ(got->extension, want.extension);
    EXPECT_EQ(got->password, want.password);
  }

  std::map<std::string, std::string> replies_;
  LoopbackHttpsServer server_{TestCertificates::get().file("server.pem"), TestCertificates::get().file("server.key")};
};

TEST_F(HandleToken, StoresTheAccountAndAnswersWithIt) {
  // With ok true, the error member is ignored; the answer lists only domain, extension and
  // password, in that order.
  replies_["good"] = R"({"error":"ignored","password":"pw","extension":"201","domain":"sip.example","ok":true})";
  replies_["empty"] = R"({"ok":true,"domain":"","extension":"","password":""})";
  ASSERT_TRUE(store_credentials(kEarlier).ok());

  auto answer = test::run_coroutine(cmd_handle_token("good"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"domain":"sip.example","extension":"201","password":"pw"})");
  expect_stored({"sip.example", "201", "pw"});

  // Empty values are an account too: they replace the stored one.
  answer = test::run_coroutine(cmd_handle_token("empty"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"domain":"","extension":"","password":""})");
  expect_stored({"", "", ""});
}

TEST_F(HandleToken, ARejectedHandoffStoresNothing) {
  // Covers ok false without an error member, ok false with an empty error, a missing member, and
  // text after the JSON. Each is paired with its exact error text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"ok":false,"domain":"sip.example","extension":"201","password":"pw"})", "Handoff failed"},
      {R"({"ok":false,"domain":"sip.example","extension":"201","password":"pw","error":""})", ""},
      {R"({"ok":true,"domain":"sip.example","extension":"201"})", "Missing password"},
      {R"({"ok":true,"domain":"sip.example","extension":"201","password":"pw"} x)", "error decoding response body"},
  };
  ASSERT_TRUE(store_credentials(kEarlier).ok());
  // Every reply is registered before the first command, so the route only reads replies_.
  for (size_t i = 0; i < cases.size(); ++i) replies_["t" + std::to_string(i)] = cases[i].first;
  for (size_t i = 0; i < cases.size(); ++i) {
    auto answer = test::run_coroutine(cmd_handle_token("t" + std::to_string(i)));
    ASSERT_FALSE(answer.ok()) << cases[i].first;
    EXPECT_EQ(answer.error(), cases[i].second);
    expect_stored(kEarlier);
  }
}

// With no credential store reachable the store's own error text is the answer.
TEST_F(HandleToken, AFailedStoreRejectsWithTheStoresText) {
  // Points the session bus at a socket that does not exist, so the keyring cannot be reached. The
  // direct store call just below then supplies the expected error text.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vn-no-bus", 1);
  replies_["good"] = R"({"ok":true,"domain":"sip.example","extension":"201","password":"pw"})";
  const auto direct = store_credentials({"sip.example", "201", "pw"});
  ASSERT_FALSE(direct.ok());
  auto answer = test::run_coroutine(cmd_handle_token("good"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), direct.error());
}

}  // namespace
}  // namespace vn::provision
