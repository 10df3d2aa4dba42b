// The update check and the install's steps up to the download, against a manifest server on
// loopback (real HTTPS, a CA made at test time), and the limits on what the server sends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/json.hpp"
#include "run_coroutine.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/update_commands.hpp"
#include "update_service.hpp"

namespace vn::update {
namespace {

using test::kToken;
using test::ManifestReply;

// Runs both to their ends side by side on one thread.
template <class T>
std::pair<T, T> side_by_side(asio::awaitable<T> first, asio::awaitable<T> second) {
  // Both coroutines are spawned on one io_context, and run() returns only once neither has work
  // left.
  asio::io_context io;
  std::optional<T> a, b;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { a.emplace(co_await std::move(first)); }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { b.emplace(co_await std::move(second)); }, asio::detached);
  io.run();
  // This check keeps an unset result from being dereferenced when a coroutine did not reach its
  // emplace.
  if (!a || !b) throw std::logic_error("a coroutine stopped before its end");
  return {std::move(*a), std::move(*b)};
}

// An answer as the page sees it: the resolved JSON text, or "rejected: " and the text.
std::string answer(const base::Result<base::Json>& r) { return r ? r->dump() : "rejected: " + r.error(); }

// Each test points the client at the test CA and sets the token. The host is read from the service
// only after start(), then exported for the commands.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VARNOK_HTTP_CA_FILE", test::TestCertificates::get().file("ca.pem").c_str(), 1);
    setenv("VARNOK_UPDATE_TOKEN", kToken, 1);
    setenv("VARNOK_UPDATE_PUBKEY", "", 1);
    service_.start();
    setenv("VARNOK_UPDATE_HOST", service_.host().c_str(), 1);
  }

  // Both helpers run the real command to its end on this thread and render the result the way
  // answer() does.
  std::string check() { return answer(test::run_coroutine(cmd_check_update())); }
  std::string install() { return answer(test::run_coroutine(cmd_install_update())); }

  test::UpdateService service_;
};

TEST_F(UpdateCheck, ManifestsAndWhatBothCommandsMakeOfThem) {
  // This platforms fragment is spliced into several manifests below. Its query string shows the
  // URL is passed through unchanged.
  const std::string url = R"("platforms":{"windows-i686":{"url":"https://h.invalid/x.exe?sig=1"}})";
  // This is the check answer when the body parses but yields neither version nor URL. "current" is
  // the running version the command reports.
  const std::string none = R"({"available":false,"current":"1.2.6","latest":"","url":"","notes":""})";
  const std::string decode = "rejected: error decoding response body";
  struct Case {
    std::string what;
    ManifestReply reply;
    std::string check;
    // The install's answer where it stops before a download; empty where it goes on to one.
    std::string install;
  };
  // Parseable JSON is used whatever the status: the 404 JSON and 500 cases read like a 200.
  // Non-JSON bodies, an empty body and trailing text fail decoding, while surrounding white space
  // is accepted. A URL alone makes "available" false but still leads the install to a download.
  const std::vector<Case> cases = {
      {"newer", {200, R"({"version":"1.3.0","notes":"New",)" + url + "}"},
       R"({"available":true,"current":"1.2.6","latest":"1.3.0","url":"https://h.invalid/x.exe?sig=1","notes":"New"})",
       ""},
      {"same", {200, R"({"version":"1.2.6"})"},
       R"({"available":false,"current":"1.2.6","latest":"1.2.6","url":"","notes":""})",
       "rejected: no download URL in manifest"},
      {"no version", {200, "{" + url + "}"},
       R"({"available":false,"current":"1.2.6","latest":"","url":"https://h.invalid/x.exe?sig=1","notes":""})", ""},
      {"no platforms", {200, R"({"version":"1.3.0","notes":"n"})"},
       R"({"available":true,"current":"1.2.6","latest":"1.3.0","url":"","notes":"n"})",
       "rejected: no download URL in manifest"},
      {"an array", {200, R"([{"version":"1.3.0"}])"}, none, "rejected: no download URL in manifest"},
      {"404 with HTML", {404, "<html><body>Not Found</body></html>", "text/html"}, decode, decode},
      {"404 with JSON", {404, R"({"message":"Not Found"})"}, none, "rejected: no download URL in manifest"},
      {"500 with a manifest", {500, R"({"version":"2.0"})"},
       R"({"available":true,"current":"1.2.6","latest":"2.0","url":"","notes":""})",
       "rejected: no download URL in manifest"},
      {"url not a string", {200, R"({"version":"2","platforms":{"windows-i686":{"url":7}}})"},
       R"({"available":true,"current":"1.2.6","latest":"2","url":"","notes":""})",
       "rejected: no download URL in manifest"},
      {"empty url", {200, R"({"version":"2","platforms":{"windows-i686":{"url":""}}})"},
       R"({"available":true,"current":"1.2.6","latest":"2","url":"","notes":""})",
       "rejected: download request failed: builder error"},
      {"url of no http", {200, R"({"platforms":{"windows-i686":{"url":"file:///etc/passwd?x=1"}}})"},
       R"({"available":false,"current":"1.2.6","latest":"","url":"file:///etc/passwd?x=1","notes":""})",
       "rejected: download request failed: builder error for url (file:///etc/passwd)"},
      {"empty body", {200, ""}, decode, decode},
      {"text after the value", {200, R"({"version":"2"} x)"}, decode, decode},
      {"white space around", {200, " \r\n\t{\"version\":\"2\"}\n "},
       R"({"available":true,"current":"1.2.6","latest":"2","url":"","notes":""})",
       "rejected: no download URL in manifest"},
  };
  // The install runs only where its expected answer is non-empty, so no case here starts a
  // download.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_.set_manifest(c.reply);
    EXPECT_EQ(check(), c.check);
    if (!c.install.empty()) {
      EXPECT_EQ(install(), c.install);
    }
  }
  // Every request asked for the manifest with the token; nothing else was fetched.
  for (const auto& target : service_.targets()) {
    // Every recorded request was the manifest path with the token as its query, so the check and
    // install fetched nothing else.
    EXPECT_EQ(target, std::string(test::kManifestPath) + "?token=" + kToken);
  }
}

TEST_F(UpdateCheck, AWrongTokenFindsNoManifest) {
  service_.set_manifest({200, R"({"version":"9"})"});
  setenv("VARNOK_UPDATE_TOKEN", "ffffffffffffffffffffffffffffffffffffffff", 1);
  // With a wrong token, the service's reply is not a manifest, and the check reports it as a body
  // that cannot be decoded.
  EXPECT_EQ(check(), "rejected: error decoding response body");
}

TEST_F(UpdateCheck, AnUnreachableServerIsNamedWithoutTheToken) {
  // A port that was just free: nothing listens there.
  std::string host;
  {
    // The service is started and then destroyed in this scope, so its host and port stay known
    // while nothing listens there.
    test::UpdateService gone;
    gone.start();
    host = gone.host();
  }
  setenv("VARNOK_UPDATE_HOST", host.c_str(), 1);
  // The token travels in the query, and the expected URL ends at the manifest path, so both
  // commands must name the address without it.
  const std::string want = "rejected: error sending request for url (https://" + host + test::kManifestPath + ")";
  EXPECT_EQ(check(), want);
  EXPECT_EQ(install(), want);
}

TEST_F(UpdateCheck, TheTokenAppearsInNoAnswer) {
  // The first body leads the install to a download from port 1 on loopback. The second cannot be
  // decoded, and the third has an empty URL. Together with the unreachable host below, these cover
  // each failing path.
  const std::vector<std::string> bodies = {
      R"({"version":"1.3.0","platforms":{"windows-i686":{"url":"https://127.0.0.1:1/x"}}})",
      "<html>", R"({"platforms":{"windows-i686":{"url":""}}})"};
  std::vector<std::string> answers;
  for (const auto& body : bodies) {
    service_.set_manifest({200, body});
    answers.push_back(check());
    answers.push_back(install());
  }
  setenv("VARNOK_UPDATE_HOST", "127.0.0.1:1", 1);
  answers.push_back(check());
  answers.push_back(install());
  for (const auto& a : answers) EXPECT_EQ(a.find(kToken), std::string::npos) << a;
}

// /manifest-huge is fetched with the manifest limits, and the read is expected to stop with a
// decode error rather than finish.
TEST_F(UpdateCheck, AnOversizedManifestIsNotReadWhole) {
  service_.set_manifest({200, "{}"});
  EXPECT_EQ(answer(test::run_coroutine(fetch_json(service_.url("/manifest-huge"), kManifestLimits))),
            "rejected: error decoding response body");
}

// The stalls run side by side within a short allowance (the commands' own is 30 s).
TEST_F(UpdateCheck, AStalledManifestEndsWithTheTimeout) {
  base::HttpLimits limits = kManifestLimits;
  // Only the total timeout is shortened to 2 s; the other manifest limits stay as the commands use
  // them.
  limits.total_timeout = std::chrono::seconds(2);
  // Running both stalls on one thread lets them overlap, so the pair ends in about one 2 s timeout
  // rather than two.
  const auto [no_head, no_body] = side_by_side(fetch_json(service_.url("/manifest-stall-head?token=x"), limits),
                                               fetch_json(service_.url("/manifest-stall-body"), limits));
  // The head never came, so this counts as a send error. The URL is named without its "?token=x"
  // query.
  EXPECT_EQ(answer(no_head), "rejected: error sending request for url (" + service_.url("/manifest-stall-head") + ")");
  EXPECT_EQ(answer(no_body), "rejected: error decoding response body");
}

TEST_F(UpdateCheck, AnOversizedInstallerIsRefused) {
  const std::string refused = "rejected: download read failed: response body larger than 134217728 bytes";
  // Both paths serve an oversized body, and both must end in the same refusal text.
  for (const std::string path : {"/files/huge", "/files/huge-chunked"}) {
    SCOPED_TRACE(path);
    service_.set_manifest({200, test::manifest_json("1.3.0", service_.url(path), "")});
    EXPECT_EQ(install(), refused);
  }
}

TEST_F(UpdateCheck, AStalledDownloadIsGivenUp) {
  // The commands allow a minute below 4 KB/s; two seconds show the same bound.
  base::HttpLimits limits = kDownloadLimits;
  // Only the low-speed window is shortened to 2 s; the speed floor in kDownloadLimits is left as
  // it is.
  limits.low_speed_time = std::chrono::seconds(2);
  const auto [no_head, no_body] = side_by_side(download_installer(service_.url("/files/stall-head"), limits),
                                               download_installer(service_.url("/files/stall-body"), limits));
  ASSERT_FALSE(no_head.ok());
  EXPECT_EQ(no_head.error(), "download request failed: error sending request for url (" +
                                 service_.url("/files/stall-head") + ")");
  ASSERT_FALSE(no_body.ok());
  // The message carries the 4096 bytes/s floor and the 2 s window set just above.
  EXPECT_EQ(no_body.error(), "download read failed: response body stalled: under 4096 bytes/s for 2 s");
}

}  // namespace
}  // namespace vn::update
