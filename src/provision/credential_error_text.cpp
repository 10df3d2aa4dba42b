/*
 * Builds the text for a failed vault write from the code's HRESULT and the vault's system message
 * for it.
 */
#include "provision/credential_error_text.hpp"

#include <cstdio>

#include "base/utf.hpp"

namespace vn::provision {

std::uint32_t hresult_from_win32(std::int32_t code) {
  if (code <= 0) return static_cast<std::uint32_t>(code);
  // For example, Win32 code 5 becomes 0x80070005.
  return (static_cast<std::uint32_t>(code) & 0xFFFF) | 0x80070000;
}

std::string windows_error_text(const platform::CredentialVault& vault, std::uint32_t win32_code) {
  // A code with its top bit set turns negative in this cast, so it passes through unchanged.
  const std::uint32_t hresult = hresult_from_win32(static_cast<std::int32_t>(win32_code));
  std::u16string message = vault.system_message(hresult);
  while (!message.empty() && (message.back() == u' ' || (message.back() >= u'\t' && message.back() <= u'\r')))
    message.pop_back();

  // Eleven bytes hold "0x", eight hex digits and the closing NUL.
  char code[11];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
  if (message.empty()) return code;
  return base::utf16_to_utf8_lossy(message) + " (" + code + ")";
}

}  // namespace vn::provision
