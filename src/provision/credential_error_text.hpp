#pragma once
// The text of a failed credential write: the system's message for the code's HRESULT, " (",
// "0x" and the HRESULT in 8 upper-case hex digits, ")"; only the "0x…" code when the system has
// no message for it.

#include <cstdint>
#include <string>

#include "platform/credential_vault.hpp"

namespace vn::provision {

// A positive Win32 code becomes its low 16 bits under 0x80070000; 0 and negative codes stay.
std::uint32_t hresult_from_win32(std::int32_t code);

std::string windows_error_text(const platform::CredentialVault& vault, std::uint32_t win32_code);

}  // namespace vn::provision
