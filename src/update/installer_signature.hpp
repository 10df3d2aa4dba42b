#pragma once
// The authenticity check of a downloaded installer: a minisign signature made for it, verified
// against the update-signing public key before the installer is saved or started.

#include <string_view>

#include "base/result.hpp"

namespace vn::update {

inline constexpr std::string_view kVerificationFailed = "update verification failed: ";

// `public_key` is the base64 of a minisign public key file, `signature` the base64 of a minisign
// signature file. The key ids must match, the Ed25519 signature must hold over the installer
// (over its BLAKE2b-512 hash for the "ED" algorithm, over the installer itself for the legacy
// "Ed"), and the global signature must hold over the signature and its trusted comment. Every
// failure is a text that begins with kVerificationFailed.
base::Result<void> verify_installer(std::string_view installer, std::string_view signature,
                                    std::string_view public_key);

}  // namespace vn::update
