/*
 * Holds the whole account store. store_credentials refuses NUL bytes, builds the record with
 * credential_record, writes it and turns a failure into windows_error_text. load_credentials reads
 * the CRED_TARGET record and passes it to credentials_from_record. The one-argument
 * store_credentials opens the system vault and delegates to the two-argument one.
 */
#include "provision/credentials.hpp"

#include <cstdio>

#include "base/nul_byte.hpp"
#include "base/utf.hpp"

namespace vn::provision {

base::Json to_json(const Credentials& c) {
  return base::Json{{"domain", c.domain}, {"extension", c.extension}, {"password", c.password}};
}

std::string form_user_name(const Credentials& c) { return c.extension + "@" + c.domain; }

std::optional<std::pair<std::string, std::string>> split_user_name(std::string_view user_name) {
  const auto at = user_name.find('@');
  // With no "@" there is no split; the caller reports the name as malformed.
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(user_name.substr(0, at)), std::string(user_name.substr(at + 1))};
}

platform::VaultRecord credential_record(const Credentials& c) {
  return {std::u16string(CRED_TARGET), base::utf8_to_utf16(form_user_name(c)), c.password};
}

base::Result<Credentials> credentials_from_record(const platform::VaultRecord& record) {
  std::string user_name;
  if (record.user_name) {
    const std::u16string_view units(*record.user_name);
    // The user name is cut at its first NUL before decoding, so a terminator kept in the record
    // does not reach the domain.
    user_name = base::utf16_to_utf8_lossy(units.substr(0, units.find(u'\0')));
  }
  auto parts = split_user_name(user_name);
  if (!parts) return base::fail("Malformed stored credential username: " + user_name);
  // Credentials is ordered domain, extension, password, so the pair's second part, the domain,
  // comes first.
  return Credentials{std::move(parts->second), std::move(parts->first), base::utf8_lossy(record.blob)};
}

std::uint32_t hresult_from_win32(std::int32_t code) {
  if (code <= 0) return static_cast<std::uint32_t>(code);
  // For example, code 5 gives 0x80070005, while 0 stays 0.
  return (static_cast<std::uint32_t>(code) & 0xFFFF) | 0x80070000;
}

std::string windows_error_text(const platform::CredentialVault& vault, std::uint32_t win32_code) {
  const std::uint32_t hresult = hresult_from_win32(static_cast<std::int32_t>(win32_code));
  std::u16string message = vault.system_message(hresult);
  while (!message.empty() && (message.back() == u' ' || (message.back() >= u'\t' && message.back() <= u'\r')))
    message.pop_back();

  char code[11];
  // Zero-padded to eight digits, so code 0 prints as "0x00000000", which fills the 11-byte buffer
  // with its NUL.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
  if (message.empty()) return code;
  return base::utf16_to_utf8_lossy(message) + " (" + code + ")";
}

base::Result<void> store_credentials(platform::CredentialVault& vault, const Credentials& c) {
  // The record's user name is NUL-terminated, so a NUL would cut it and the stored account could
  // never be read back; nothing is written then, and the account stored before stays.
  for (const std::string* value : {&c.domain, &c.extension, &c.password})
    if (const auto at = value->find('\0'); at != std::string::npos) return base::fail(base::nul_byte_message(at));
  const std::uint32_t error = vault.write(credential_record(c));
  if (error != platform::win32_error::success) return base::fail(windows_error_text(vault, error));
  return {};
}

base::Result<std::optional<Credentials>> load_credentials(platform::CredentialVault& vault) {
  const platform::VaultRead read = vault.read(std::u16string(CRED_TARGET));
  // A failed read and a missing record both come back as success with no account, so callers
  // cannot tell them apart.
  if (read.error != platform::win32_error::success || !read.record) return std::optional<Credentials>{};
  auto account = credentials_from_record(*read.record);
  // A record that is present but malformed is the only error a load returns.
  if (!account) return std::move(account).take_error();
  return std::optional<Credentials>{std::move(*account)};
}

void clear_credentials(platform::CredentialVault& vault) { vault.remove(std::u16string(CRED_TARGET)); }

base::Result<void> store_credentials(const Credentials& c) {
  const auto vault = platform::system_credential_vault();
  return store_credentials(*vault, c);
}

}  // namespace vn::provision
