#pragma once
// Test support for the update commands: an HTTPS manifest and installer server on loopback,
// signing keys made with minisign, and the settings, temporary folder and stand-in powershell
// that the commands run with.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_https.hpp"

namespace vn::test {

inline constexpr const char* kManifestPath = "/varnok/varnok-phone/raw/branch/master/update.json";
inline constexpr const char* kToken = "0123456789abcdef0123456789abcdef01234567";

// What the manifest path answers (for the right token; a wrong one gets 404 with HTML).
struct ManifestReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// Serves the manifest, /files/setup.exe (the installer), and these bad bodies:
//   /files/huge          200 MB with its length announced     /files/huge-chunked  the same unannounced
//   /files/stall-head    never answers                        /files/stall-body    a head and 1 KB, then silence
//   /manifest-huge       a 50 MB JSON manifest                /manifest-stall-*    as the stalls above
class UpdateService {
 public:
  UpdateService();
  void start();
  // "127.0.0.1:<port>", the update_host setting.
  const std::string& host() const { return host_; }
  std::string url(const std::string& path) const { return "https://" + host_ + path; }

  void set_manifest(ManifestReply reply);
  void set_installer(std::string bytes);
  // The request targets seen so far, each with its query.
  std::vector<std::string> targets();

 private:
  LoopbackHttpsServer server_;
  std::mutex mutex_;
  ManifestReply manifest_;
  std::string installer_;
  std::vector<std::string> targets_;
  std::string host_;
};

// A key pair made by minisign in a folder of its own.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  // The update_pubkey setting: the base64 of the public key file.
  std::string public_key() const;
  // The manifest's "signature" for bytes: the base64 of a minisign signature file (legacy: the
  // algorithm that signs the file itself rather than its hash).
  std::string sign(const std::string& bytes, bool legacy = false) const;

 private:
  std::filesystem::path dir_;
};

// A fresh temporary folder (TMPDIR) and powershell log for one test, removed afterwards.
class Scratch {
 public:
  explicit Scratch(const std::string& temp_name = "temp");
  ~Scratch();
  const std::filesystem::path& temp() const { return temp_; }
  const std::filesystem::path& powershell_log() const { return log_; }
  // One line per start of the stand-in powershell: its JSON record.
  std::vector<std::string> powershell_starts() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path temp_;
  std::filesystem::path log_;
};

// The output of a shell command; throws when it fails.
std::string command_output(const std::string& command);

// A manifest naming the installer at url with a signature ("" leaves the key out).
std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature);

}  // namespace vn::test
