#pragma once
// The installer that the manifest names: its download, held whole in memory; the authenticity
// check of what was downloaded (a minisign signature made for it, verified against the
// update-signing public key before the installer is saved or started); and its elevated start
// through Windows PowerShell, with the end of the process that follows it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/http.hpp"
#include "base/result.hpp"

namespace vn::update {

// An installer is at most 128 MiB, and a download that moves slower than 4 KB/s for a minute
// (the server silent included) is given up.
inline const base::HttpLimits kDownloadLimits{
    .max_body_bytes = std::size_t{128} << 20,
    .low_speed_bytes_per_second = 4096,
    .low_speed_time = std::chrono::seconds(60),
};

// GET of url within the limits; the body whatever the status. Errors: "download request failed: "
// or "download read failed: ", each followed by the HTTP client's text.
asio::awaitable<base::Result<std::string>> download_installer(std::string url, base::HttpLimits limits);

inline constexpr std::string_view kVerificationFailed = "update verification failed: ";

// `public_key` is the base64 of a minisign public key file, `signature` the base64 of a minisign
// signature file. The key ids must match, the Ed25519 signature must hold over the installer
// (over its BLAKE2b-512 hash for the "ED" algorithm, over the installer itself for the legacy
// "Ed"), and the global signature must hold over the signature and its trusted comment. Every
// failure is a text that begins with kVerificationFailed.
base::Result<void> verify_installer(std::string_view installer, std::string_view signature,
                                    std::string_view public_key);

// The path as a PowerShell single-quoted string: every quote character that PowerShell reads as
// one (the apostrophe and U+2018 to U+201B) is doubled, so nothing in it is interpreted.
std::string powershell_quoted(std::string_view path);

// The five arguments of the "powershell" program that start the installer elevated.
std::vector<std::string> elevated_start_arguments(std::string_view installer_path);

// Starts "powershell" with those arguments and lets it run on its own. Fails with
// "launch failed: " and the system's error text.
base::Result<void> start_elevated(const std::filesystem::path& installer);

// Blocks the calling thread for 1.5 s, then ends the process with exit code 0 at once: no
// orderly shutdown of the window or the engine.
[[noreturn]] void end_process_after_launch();

}  // namespace vn::update
