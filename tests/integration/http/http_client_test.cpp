// The HTTP client against real HTTPS servers on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/http.hpp"
#include "loopback_https.hpp"
#include "run_coroutine.hpp"

namespace vn::base {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpsServer;
using test::TestCertificates;

// Every redirect below carries this value in its query, and the error tests check it never shows
// up in a message.
const std::string kSecret = "s3cr3t-token";

// The body is 1 MiB of (i * 7) truncated to a byte. Index 0 is a NUL and many bytes exceed 127, so
// any text or C-string handling would cut or change it.
std::string binary_body() {
  std::string body(1 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  return body;
}

// Runs the request to its end on the calling thread; with no timeout given, none is passed to
// http_get.
Result<HttpResponse> get(const std::string& url, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  return test::run_coroutine(http_get(url, timeout));
}

// A port on loopback that nothing listens on.
int closed_port() {
  // The address is zero-filled, so binding asks for port 0 and the kernel assigns a free port,
  // which getsockname reads back. Closing the socket leaves nothing listening on that port.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Trusts the test CA so the loopback server's certificate verifies. Overwriting restores it
    // for tests that unset it.
    setenv("VARNOK_HTTP_CA_FILE", certs().file("ca.pem").c_str(), 1);
    auto& r = server_.routes();
    r.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(binary_body(), "application/octet-stream");
    });
    r.Get("/failure", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("{\"ok\":true}", "application/json");
    });
    r.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // /hop/N redirects to /hop/N-1 with the secret in the query, using 302 for odd N and 307 for
    // even N, and /hop/0 answers "arrived". So /hop/10 takes ten redirects of both kinds.
    r.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect("/hop/" + std::to_string(left - 1) + "?token=" + kSecret, left % 2 ? 302 : 307);
    });
    // Redirects to itself forever, so only a redirect limit can end it.
    r.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop?token=" + kSecret); });
    r.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/file?token=" + kSecret);
    });
    r.Get("/to-stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/stall-head?token=" + kSecret);
    });
    // The handler blocks its server thread at the stall gate before sending any head.
    r.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
      server_.stall().wait();
      res.set_content("late", "text/plain");
    });
    r.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      // The provider declares 100 bytes and sends only the first 10. On its next call it waits at
      // the gate and then aborts by returning false.
      res.set_content_provider(100, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("first part", 10);
        server_.stall().wait();
        return false;
      });
    });
    r.Get("/cut-body", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
        // The provider sends 10 of the declared 100 bytes and returns false on the next call. The
        // connection then ends short without any waiting.
        return offset == 0 && sink.write("first part", 10);
      });
    });
    server_.start();
  }

  static const TestCertificates& certs() { return TestCertificates::get(); }
  std::string url(const std::string& path) const { return server_.origin() + path; }

  // The server is built as a member before SetUp registers its routes; routes must be added before
  // start().
  LoopbackHttpsServer server_{certs().file("server.pem"), certs().file("server.key")};
};

TEST_F(HttpClient, GivesTheWholeBodyWhateverTheStatus) {
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{{"/binary", 200, binary_body()},
                                         {"/failure", 500, "{\"ok\":true}"},
                                         {"/empty", 404, ""},
                                         {"/hop/10", 200, "arrived"}}) {
    auto r = get(url(c.path));
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.path;
    ASSERT_TRUE(r->body.ok()) << c.path << ": " << r->body.error();
    // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a mismatch on the 1 MiB body prints only
    // its size.
    EXPECT_TRUE(*r->body == c.body) << c.path << ": " << r->body->size() << " bytes";
  }
}

TEST_F(HttpClient, FailuresBeforeTheHeadNameTheAddressWithoutItsQuery) {
  const std::string q = "?token=" + kSecret;
  const std::string refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  struct Case {
    std::string url;
    std::chrono::milliseconds timeout;
    std::string error;
  };
  // /hop/11 needs eleven redirects: the first ten succeed, and the eleventh, sent by /hop/1, is
  // refused. The error names /hop/1. Both stall cases name /stall-head, because /to-stall's
  // redirect was followed before the wait. Every expected URL drops its query.
  for (const Case& c : std::vector<Case>{
           {url("/hop/11") + q, 30s, "error following redirect for url (" + url("/hop/1") + ")"},
           {url("/loop") + q, 30s, "error following redirect for url (" + url("/loop") + ")"},
           {url("/to-ftp") + q, 30s, "error following redirect for url (" + url("/to-ftp") + ")"},
           {url("/stall-head") + q, 3s, "error sending request for url (" + url("/stall-head") + ")"},
           {url("/to-stall") + q, 3s, "error sending request for url (" + url("/stall-head") + ")"},
           {refused + q, 30s, "error sending request for url (" + refused + ")"},
       }) {
    auto r = get(c.url, c.timeout);
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error(), c.error);
    // The secret sits in every request's query, so its absence shows the query was stripped from
    // each message.
    EXPECT_EQ(r.error().find(kSecret), std::string::npos) << r.error();
  }
}

TEST_F(HttpClient, ABodyThatCannotBeReadWholeIsABodyError) {
  struct Case {
    std::string path;
    std::optional<std::chrono::milliseconds> timeout;
  };
  // /stall-body never finishes by itself, so it needs the 3 s timeout. /cut-body ends its
  // connection by itself.
  for (const Case& c : std::vector<Case>{{"/stall-body", 3s}, {"/cut-body", std::nullopt}}) {
    auto r = get(url(c.path), c.timeout);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(r->status, 200) << c.path;
    ASSERT_FALSE(r->body.ok()) << c.path;
    // The head arrived, so the request succeeds with status 200. The failure is carried only by
    // the body's own Result.
    EXPECT_EQ(r->body.error(), "error decoding response body");
  }
}

TEST_F(HttpClient, RefusesServersItCannotVerify) {
  struct Case {
    std::string cert;
    bool trust_test_ca;
  };
  // The first two certificates are served while the test CA is trusted. server.pem is served with
  // the CA variable removed. Every case is expected to fail at the send stage.
  for (const Case& c : std::vector<Case>{{"rogue.pem", true}, {"wrong-host.pem", true}, {"server.pem", false}}) {
    LoopbackHttpsServer other(certs().file(c.cert), certs().file("server.key"));
    other.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    other.start();
    if (!c.trust_test_ca) unsetenv("VARNOK_HTTP_CA_FILE");
    auto r = get(other.origin() + "/x?token=" + kSecret);
    ASSERT_FALSE(r.ok()) << c.cert;
    EXPECT_EQ(r.error(), "error sending request for url (" + other.origin() + "/x)") << c.cert;
    // The CA variable is set again at the end of each pass, so a later case or test never runs
    // without it.
    setenv("VARNOK_HTTP_CA_FILE", certs().file("ca.pem").c_str(), 1);
  }
}

// The reply to an HTTPS request may carry secrets: a redirect to plain HTTP is not followed,
// while a plain-HTTP request may still be redirected.
TEST_F(HttpClient, FromHttpsOnlyHttpsRedirectsAreFollowed) {
  // A plain-HTTP server runs on its own thread. Its counter shows whether any request reached
  // /arrived.
  httplib::Server plain;
  std::atomic<int> plain_requests{0};
  plain.Get("/arrived", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_requests;
    res.set_content("in clear", "text/plain");
  });
  plain.Get("/to-https", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(url("/hop/0")); });
  // Binding first yields the chosen port before the serving thread starts listening.
  const int port = plain.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { plain.listen_after_bind(); });
  const std::string plain_origin = "http://127.0.0.1:" + std::to_string(port);

  LoopbackHttpsServer secure(certs().file("server.pem"), certs().file("server.key"));
  secure.routes().Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain_origin + "/arrived?token=" + kSecret);
  });
  secure.start();

  auto refused = get(secure.origin() + "/to-plain?token=" + kSecret);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "error following redirect for url (" + secure.origin() + "/to-plain)");
  // A count of zero shows the redirect to plain HTTP was refused before any request was sent to
  // it.
  EXPECT_EQ(plain_requests.load(), 0);

  auto upgraded = get(plain_origin + "/to-https");
  ASSERT_TRUE(upgraded.ok()) << upgraded.error();
  EXPECT_TRUE(upgraded->body.ok() && *upgraded->body == "arrived");
  // stop() must come before join(), since listen_after_bind returns only once the server is
  // stopped.
  plain.stop();
  serving.join();
}

// One thread runs both coroutines: the stalled request must not hold it, or the second request
// could never finish and open the gate the first one waits for.
TEST_F(HttpClient, WaitingForTheNetworkHoldsNoThread) {
  // Both coroutines share this io_context, and io.run() drives them on the test's thread until
  // both end.
  asio::io_context io;
  std::optional<Result<HttpResponse>> held;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { held.emplace(co_await http_get(url("/stall-head"), 30s)); },
                 asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto quick = co_await http_get(url("/hop/0"), 30s);
        EXPECT_TRUE(quick.ok() && quick->body.ok() && *quick->body == "arrived");
        // Opening the gate lets the /stall-head handler answer "late", so the first request can
        // finish and io.run() can return.
        server_.stall().open();
      },
      asio::detached);
  io.run();
  // held stays empty if the first coroutine never reached its emplace.
  ASSERT_TRUE(held && held->ok()) << (held ? held->error() : "no result");
  EXPECT_EQ(*(*held)->body, "late");
}

}  // namespace
}  // namespace vn::base
