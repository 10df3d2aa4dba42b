/*
 * Implements the test support declared in the header: an HTTPS server whose handlers read the
 * manifest and installer under the same mutex that the test thread's setters take, and a
 * pre-routing hook that records every request target before any route answers. Signing keys and
 * scratch folders each get a fresh mkdtemp folder, removed in their destructors; keys are made and
 * used by running signing.sh through command_output. The remaining routes serve oversized or
 * stalling bodies, streamed in 64 KiB pieces or held on the server's stall object.
 */
#include "update_service.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vn::test {

namespace {

// Sends the next piece, at most 64 KiB, of `total` bytes of "x".
bool send_filler(size_t offset, size_t total, httplib::DataSink& sink) {
  static const std::string piece(64 * 1024, 'x');
  // The last piece is cut to what remains: with offset 199,990,000 of 200,000,000 only 10,000
  // bytes go out.
  return sink.write(piece.data(), std::min(piece.size(), total - offset));
}

// Under the temporary folder that the process started with, whatever TMPDIR a test sets later.
std::filesystem::path fresh_folder(const std::string& prefix) {
  static const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so pattern now names the created folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

// Single quotes keep the shell from expanding $, backticks and spaces in the path handed to
// signing.sh.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

UpdateService::UpdateService()
    : server_(TestCertificates::get().file("server.pem"), TestCertificates::get().file("server.key")) {
  auto& r = server_.routes();
  r.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    targets_.push_back(req.target);
    // Unhandled passes the request on to the matching route, so recording never replaces an
    // answer.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  r.Get(kManifestPath, [this](const httplib::Request& req, httplib::Response& res) {
    // Checked before the lock: a wrong or absent token gets the 404 page whatever manifest is set.
    if (req.get_param_value("token") != kToken) {
      res.status = 404;
      return res.set_content("<html><body>Not Found</body></html>", "text/html");
    }
    std::lock_guard lock(mutex_);
    res.status = manifest_.status;
    res.set_content(manifest_.body, manifest_.content_type);
  });
  r.Get("/files/setup.exe", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.set_content(installer_, "application/octet-stream");
  });
  constexpr size_t kHuge = 200'000'000;
  r.Get("/files/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kHuge, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) { return send_filler(offset, kHuge, sink); });
  });
  r.Get("/files/huge-chunked", [](const httplib::Request&, httplib::Response& res) {
    // A chunked provider gets no usable offset, so the shared counter carries the bytes sent
    // between calls of the copied lambda.
    auto sent = std::make_shared<size_t>(0);
    res.set_chunked_content_provider("application/octet-stream", [sent](size_t, httplib::DataSink& sink) {
      if (*sent >= kHuge) {
        sink.done();
        return true;
      }
      const bool ok = send_filler(*sent, kHuge, sink);
      *sent += std::min<size_t>(64 * 1024, kHuge - *sent);
      return ok;
    });
  });
  constexpr size_t kHugeManifest = 50'000'000;
  r.Get("/manifest-huge", [](const httplib::Request&, httplib::Response& res) {
    // {"notes":"xxxx…"} of 50 MB: valid JSON, were it read whole.
    res.set_content_provider(kHugeManifest, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
      // The opening is 10 bytes, so filler runs from offset 10 to kHugeManifest - 2 and the
      // closing two bytes complete the JSON.
      if (offset == 0) return sink.write("{\"notes\":\"", 10);
      if (offset == kHugeManifest - 2) return sink.write("\"}", 2);
      return send_filler(offset, kHugeManifest - 2, sink);
    });
  });
  for (const std::string prefix : {"/files/", "/manifest-"}) {
    r.Get(prefix + "stall-head", [this](const httplib::Request&, httplib::Response&) { server_.stall().wait(); });
    r.Get(prefix + "stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100'000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        // The next call blocks on the stall and returns false, ending the body far short of its
        // announced 100,000 bytes.
        if (offset == 0) return sink.write(std::string(1024, '{').data(), 1024);
        server_.stall().wait();
        return false;
      });
    });
  }
}

void UpdateService::start() {
  server_.start();
  host_ = server_.origin().substr(std::string("https://").size());
}

void UpdateService::set_manifest(ManifestReply reply) {
  std::lock_guard lock(mutex_);
  manifest_ = std::move(reply);
}

void UpdateService::set_installer(std::string bytes) {
  std::lock_guard lock(mutex_);
  installer_ = std::move(bytes);
}

std::vector<std::string> UpdateService::targets() {
  std::lock_guard lock(mutex_);
  return targets_;
}

SigningKey::SigningKey() : dir_(fresh_folder("vn-signing-")) {
  command_output("bash " VN_UPDATE_FIXTURE_DIR "/signing.sh keys " + quoted(dir_));
}

SigningKey::~SigningKey() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SigningKey::public_key() const {
  return command_output("bash " VN_UPDATE_FIXTURE_DIR "/signing.sh pubkey " + quoted(dir_));
}

std::string SigningKey::sign(const std::string& bytes, bool legacy) const {
  const auto file = dir_ / "installer";
  // Each call overwrites the same file, since signing.sh signs a file rather than standard input.
  std::ofstream(file, std::ios::binary) << bytes;
  return command_output("bash " VN_UPDATE_FIXTURE_DIR "/signing.sh sign " + quoted(dir_) + " " + quoted(file) +
                        (legacy ? " -l" : ""));
}

Scratch::Scratch(const std::string& temp_name) : root_(fresh_folder("vn-update-")) {
  temp_ = root_ / temp_name;
  log_ = root_ / "powershell.log";
  std::filesystem::create_directories(temp_);
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> Scratch::powershell_starts() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  // A log that does not exist yet yields no lines rather than an error, which lets noted_starts
  // poll for it.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  while (const size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // pclose reports a nonzero exit or a signal as nonzero, so any failing script throws and its
  // output is dropped.
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature) {
  nlohmann::ordered_json platform = {{"url", url}};
  // An empty signature leaves the key out entirely, giving the manifest of the "no signature"
  // case.
  if (!signature.empty()) platform["signature"] = signature;
  return nlohmann::ordered_json{{"version", version}, {"notes", "Fixes"}, {"platforms", {{"windows-i686", platform}}}}
      .dump();
}

}  // namespace vn::test
