/*
 * Downloads and checks update installers and starts them elevated. verify_installer parses a
 * minisign public key and signature, each given as base64 of the whole file text, matches their
 * key ids, checks the Ed25519 signature over the installer or its BLAKE2b hash, then the global
 * signature over the trusted comment. start_elevated builds a PowerShell command around the quoted
 * path that asks for elevation, and end_process_after_launch ends this process afterwards.
 */
#include "update/installer.hpp"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace vn::update {

// Fails with the request error or, when the request succeeded but the body did not arrive, with
// the read error; otherwise yields the whole body.
asio::awaitable<base::Result<std::string>> download_installer(std::string url, base::HttpLimits limits) {
  auto response = co_await base::http_get(std::move(url), limits);
  if (!response) co_return base::fail("download request failed: " + response.error());
  if (!response->body) co_return base::fail("download read failed: " + response->body.error());
  co_return std::move(*response->body);
}

namespace {

// Key ids are 8 bytes in both the public key and the signature.
constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  bool prehashed;
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// Every refusal starts with kVerificationFailed, followed by its reason.
base::Error rejected(std::string_view why) { return base::fail(std::string(kVerificationFailed) + std::string(why)); }

// Standard base64; line breaks and blanks around or inside it are skipped.
std::optional<std::string> from_base64(std::string_view text) {
  // The buffer needs no more room than the input, since base64 decodes to fewer bytes than it has
  // characters; it is trimmed to length afterwards.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The file's lines, each without its line break.
std::vector<std::string_view> lines_of(std::string_view file) {
  // A trailing line break adds no empty last line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<unsigned char, N>& to, std::string_view from) {
  // Reads exactly N bytes; each caller checks the size first, so from always holds enough.
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<unsigned char>(from[i]);
}

// untrusted comment line, then base64 of "Ed" + key id + Ed25519 public key.
std::optional<PublicKey> read_public_key(std::string_view setting) {
  // The setting is decoded twice: once to the key file's text, then its second line to the key
  // bytes, 2 + 8 + 32 = 42 of them.
  const auto file = from_base64(setting);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
  const auto raw = from_base64(lines[1]);
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || !raw->starts_with("Ed")) {
    return std::nullopt;
  }
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2));
  copy_into(key.key, std::string_view(*raw).substr(2 + kKeyIdBytes));
  return key;
}

// untrusted comment line; base64 of the algorithm + key id + signature; "trusted comment: "
// line; base64 of the global signature.
std::optional<Signature> read_signature(std::string_view text) {
  const auto file = from_base64(text);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return std::nullopt;
  }
  const auto raw = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // The signature line must decode to 2 + 8 + 64 = 74 bytes and the global signature to 64.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES) {
    return std::nullopt;
  }
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return std::nullopt;
  Signature sig;
  // "ED" marks a signature over the BLAKE2b hash of the file, "Ed" one over the file itself.
  sig.prehashed = algorithm == "ED";
  copy_into(sig.key_id, std::string_view(*raw).substr(2));
  copy_into(sig.signature, std::string_view(*raw).substr(2 + kKeyIdBytes));
  // Only the text after "trusted comment: " is kept, and the global signature is checked over
  // exactly that text.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

bool holds(const std::array<unsigned char, crypto_sign_BYTES>& signature, const unsigned char* message,
           std::size_t length, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

base::Result<void> verify_installer(std::string_view installer, std::string_view signature,
                                    std::string_view public_key) {
  if (sodium_init() < 0) return rejected("the cryptography library cannot start");
  if (public_key.empty()) return rejected("no update-signing public key is configured");
  const auto key = read_public_key(public_key);
  if (!key) return rejected("the update-signing public key is not a minisign public key");
  if (signature.empty()) return rejected("the manifest carries no installer signature");
  const auto sig = read_signature(signature);
  if (!sig) return rejected("the installer signature is malformed");
  // Key ids are compared before any signature work, so a signature from another key is reported as
  // such.
  if (sig->key_id != key->key_id) return rejected("the installer is signed with another key");

  const auto* bytes = reinterpret_cast<const unsigned char*>(installer.data());
  if (sig->prehashed) {
    // The hash uses crypto_generichash's largest output, 64 bytes.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), bytes, installer.size(), nullptr, 0);
    if (!holds(sig->signature, hash.data(), hash.size(), *key)) {
      return rejected("the installer does not match its signature");
    }
  } else if (!holds(sig->signature, bytes, installer.size(), *key)) {
    return rejected("the installer does not match its signature");
  }

  // The global signature covers the 64 signature bytes followed by the trusted comment, so neither
  // can be swapped without breaking it.
  std::string signed_comment(sig->signature.begin(), sig->signature.end());
  signed_comment += sig->trusted_comment;
  if (!holds(sig->global_signature, reinterpret_cast<const unsigned char*>(signed_comment.data()),
             signed_comment.size(), *key)) {
    return rejected("the signature's trusted comment does not match it");
  }
  return {};
}

namespace {

// U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
std::size_t quote_length(std::string_view text) {
  // A plain apostrophe takes one byte; the three-byte sequences are curly single quotes, which
  // PowerShell also reads as quotes.
  if (text.starts_with('\'')) return 1;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0x98 && byte(2) <= 0x9B) return 3;
  return 0;
}

}  // namespace

// Wraps the path in single quotes and doubles every quote character found; it's.exe becomes
// 'it''s.exe'.
std::string powershell_quoted(std::string_view path) {
  std::string out = "'";
  while (!path.empty()) {
    if (const std::size_t n = quote_length(path)) {
      out.append(path.substr(0, n)).append(path.substr(0, n));
      path.remove_prefix(n);
    } else {
      out += path.front();
      path.remove_prefix(1);
    }
  }
  return out + "'";
}

// The quoted path goes into one -Command text; Start-Process with -Verb RunAs asks for elevation,
// and PowerShell's own window stays hidden.
std::vector<std::string> elevated_start_arguments(std::string_view installer_path) {
  return {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
          "Start-Process -FilePath " + powershell_quoted(installer_path) + " -Verb RunAs"};
}

base::Result<void> start_elevated(const std::filesystem::path& installer) {
  // A failed start returns its error behind "launch failed: ".
  auto started = platform::start_detached("powershell", elevated_start_arguments(platform::path_text(installer)));
  if (!started) return base::fail("launch failed: " + started.error());
  return {};
}

void end_process_after_launch() {
  // Waits 1.5 seconds, then _Exit ends the process with code 0 without running atexit handlers or
  // static destructors.
  std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
  std::_Exit(0);
}

}  // namespace vn::update
