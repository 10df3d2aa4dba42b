// The token hand-off against a billing service stand-in: a real HTTPS server on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "loopback_https.hpp"
#include "provision/handoff.hpp"
#include "run_coroutine.hpp"

namespace vn::provision {
namespace {

using test::LoopbackHttpsServer;
using test::TestCertificates;

// Also used to build the expected request targets and the URL within the send error.
const std::string kPath = "/api/client/Servicevarnokvoice/webphone_url";

struct Reply {
  int status;
  std::string body;
  std::string content_type = "application/json";
};

// Answers each token with the reply registered for it; "stall-head" never answers and
// "stall-body" sends the head and part of the body, then stalls.
class BillingService {
 public:
  // The handler runs on the server's threads, so each target (path with query) is recorded under
  // the mutex. A token that is not registered gets a valid account; TheTokenArrivesExactly relies
  // on this.
  BillingService() {
    server_.routes().Get(kPath, [this](const httplib::Request& req, httplib::Response& res) {
      const std::string token = req.get_param_value("token");
      {
        std::lock_guard lock(mutex_);
        targets_.push_back(req.target);
      }
      if (token == "stall-head") return server_.stall().wait();
      if (token == "stall-body") {
        // Declares 100 bytes but writes only the 11-byte {"ok":true, and then waits. The client
        // therefore holds a head and part of a body that never completes.
        return res.set_content_provider(100, "application/json", [this](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) return sink.write("{\"ok\":true,", 11);
          server_.stall().wait();
          return false;
        });
      }
      const auto it = replies_.find(token);
      if (it == replies_.end()) return res.set_content(R"({"ok":true,"domain":"d","extension":"e","password":"p"})", "application/json");
      res.status = it->second.status;
      res.set_content(it->second.body, it->second.content_type);
    });
  }

  // Must be called before start(), since replies_ has no lock and the handler threads read it.
  void reply(const std::string& token, Reply r) { replies_[token] = std::move(r); }
  void start() {
    server_.start();
    host_ = server_.origin().substr(std::string("https://").size());
  }
  const std::string& host() const { return host_; }
  // Returns a copy taken under the lock, so the caller can read it while requests are still
  // arriving.
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  LoopbackHttpsServer server_{TestCertificates::get().file("server.pem"), TestCertificates::get().file("server.key")};
  std::map<std::string, Reply> replies_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  std::string host_;
};

using Outcome = std::variant<Credentials, std::string>;

// The variant's type selects the check: success compares every field, failure compares the exact
// text. A failure text must hold neither the token nor "?token=", so the request URL's query never
// appears in errors.
void expect_outcome(const base::Result<Credentials>& got, const Outcome& want, const std::string& token) {
  if (const auto* c = std::get_if<Credentials>(&want)) {
    ASSERT_TRUE(got.ok()) << token << ": " << got.error();
    EXPECT_EQ(got->domain, c->domain) << token;
    EXPECT_EQ(got->extension, c->extension) << token;
    EXPECT_EQ(got->password, c->password) << token;
    return;
  }
  ASSERT_FALSE(got.ok()) << token;
  EXPECT_EQ(got.error(), std::get<std::string>(want)) << token;
  EXPECT_EQ(got.error().find("?token="), std::string::npos) << got.error();
  EXPECT_EQ(got.error().find(token), std::string::npos) << got.error();
}

class Handoff : public ::testing::Test {
 protected:
  // The host is set only in serve(); AnUnusableHostIsABuilderError never starts the server and
  // sets its own hosts.
  void SetUp() override {
    setenv("VARNOK_HTTP_CA_FILE", TestCertificates::get().file("ca.pem").c_str(), 1);
  }
  void serve() {
    billing_.start();
    setenv("VARNOK_BILLING_HOST", billing_.host().c_str(), 1);
  }
  BillingService billing_;
};

TEST_F(Handoff, RepliesAndTheirOutcomes) {
  const std::string decode = "error decoding response body";
  const std::string d_e_p = R"("domain":"sip.example","extension":"201","password":"pw")";
  const Credentials account{"sip.example", "201", "pw"};
  struct Case {
    std::string token;
    Reply reply;
    Outcome outcome;
  };
  // The rules these cases pin down: ok must be a JSON boolean; a repeated member or trailing text
  // breaks decoding; ok false without an error text gives "Handoff failed", even when an account
  // is present. An array is read as exactly five items: ok, domain, extension, password, error.
  // The HTTP status is not checked, so the 500 reply still yields the account, and the 404 page
  // fails only because it is not JSON.
  const std::vector<Case> cases = {
      {"accepted", {200, R"({"ok":true,)" + d_e_p + R"(,"error":"ignored"})"}, account},
      {"refused-bare", {200, R"({"ok":false})"}, "Handoff failed"},
      {"refused-null-error", {200, R"({"ok":false,"error":null})"}, "Handoff failed"},
      {"refused-with-text", {200, R"({"ok":false,"error":"Token expired"})"}, "Token expired"},
      {"refused-empty-text", {200, R"({"ok":false,"error":""})"}, ""},
      {"refused-with-account", {200, R"({"ok":false,)" + d_e_p + "}"}, "Handoff failed"},
      {"refused-no-domain", {200, R"({"ok":false,"extension":"201","error":"Bad token"})"}, "Bad token"},
      {"null-domain", {200, R"({"ok":true,"domain":null,"extension":"201","password":"pw"})"}, "Missing domain"},
      {"domain-only", {200, R"({"ok":true,"domain":"sip.example"})"}, "Missing extension"},
      {"no-password", {200, R"({"password":null,"ok":true,"extension":"201","domain":"sip.example"})"},
       "Missing password"},
      {"empty-values", {200, R"({"ok":true,"domain":"","extension":"","password":""})"}, Credentials{"", "", ""}},
      {"no-ok", {200, "{" + d_e_p + "}"}, decode},
      {"ok-as-text", {200, R"({"ok":"true",)" + d_e_p + "}"}, decode},
      {"ok-as-number", {200, R"({"ok":1,)" + d_e_p + "}"}, decode},
      {"repeated-domain", {200, R"({"ok":true,"domain":"a",)" + d_e_p + "}"}, decode},
      {"text-after-brace", {200, R"({"ok":true,)" + d_e_p + "} and more"}, decode},
      {"html-page", {404, "<html><body>Not Found</body></html>", "text/html"}, decode},
      {"empty-body", {200, ""}, decode},
      {"extra-members",
       {200, R"({"meta":{"ok":"no","domain":[1,{"x":null}]},"ok":true,"n":1.5e3,)" + d_e_p + R"(,"meta":[]})"},
       account},
      {"array-of-five", {200, R"([true,"sip.example","201","pw",null])"}, account},
      {"array-refused", {200, R"([false,null,null,null,"No such token"])"}, "No such token"},
      {"array-of-four", {200, R"([true,"sip.example","201","pw"])"}, decode},
      {"array-of-six", {200, R"([true,"sip.example","201","pw",null,null])"}, decode},
      {"status-500", {500, R"({"ok":true,)" + d_e_p + "}"}, account},
  };
  // Replies are registered before serve() starts the server's threads.
  for (const auto& c : cases) billing_.reply(c.token, c.reply);
  serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    expect_outcome(test::run_coroutine(request_handoff(c.token)), c.outcome, c.token);
  }
}

// None of these tokens is registered, so each request gets the default account. Requests run one
// after another, so the targets come in case order. The unreserved characters A–Z, a–z, 0–9 and
// -._~ are kept; everything else is sent as %XX in uppercase hex, space as %20, not +. Non-ASCII
// characters go byte by byte in UTF-8, so ü becomes %C3%BC.
TEST_F(Handoff, TheTokenArrivesExactly) {
  struct Case {
    std::string token;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"a&b=c#d+e%f g", "a%26b%3Dc%23d%2Be%25f%20g"},
      {"Zürich €", "Z%C3%BCrich%20%E2%82%AC"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"!*'()", "%21%2A%27%28%29"},
      {"?token=x/y", "%3Ftoken%3Dx%2Fy"},
  };
  serve();
  for (const auto& c : cases) {
    auto r = test::run_coroutine(request_handoff(c.token));
    EXPECT_TRUE(r.ok()) << c.token << ": " << (r.ok() ? "" : r.error());
  }
  const auto targets = billing_.targets();
  ASSERT_EQ(targets.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(targets[i], kPath + "?token=" + cases[i].encoded);
}

// The server is never started; a space in the host, a port above 65535 and an unclosed bracket
// each fail while the request is being built.
TEST_F(Handoff, AnUnusableHostIsABuilderError) {
  for (const char* host : {"bad host", "127.0.0.1:99999", "[::1"}) {
    setenv("VARNOK_BILLING_HOST", host, 1);
    auto r = test::run_coroutine(request_handoff("secret-token"));
    ASSERT_FALSE(r.ok()) << host;
    EXPECT_EQ(r.error(), "builder error") << host;
  }
}

// Both stalls wait out the whole ten-second allowance, so they run side by side.
TEST_F(Handoff, AStalledServiceEndsWithTheTimeout) {
  // Both requests share one io_context, and run() returns once both have finished. A missing head
  // ends as a send error naming the URL without its query; a cut-off body ends as a decoding
  // error.
  serve();
  asio::io_context io;
  std::optional<base::Result<Credentials>> no_head, no_body;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { no_head.emplace(co_await request_handoff("stall-head")); },
                 asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { no_body.emplace(co_await request_handoff("stall-body")); },
                 asio::detached);
  io.run();
  ASSERT_TRUE(no_head && no_body);
  expect_outcome(*no_head, "error sending request for url (https://" + billing_.host() + kPath + ")", "stall-head");
  expect_outcome(*no_body, "error decoding response body", "stall-body");
}

}  // namespace
}  // namespace vn::provision
