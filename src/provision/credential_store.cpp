#include "provision/credential_store.hpp"

#include "base/nul_byte.hpp"
#include "provision/credential_error_text.hpp"
#include "provision/credential_record.hpp"

namespace vn::provision {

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
  if (read.error != platform::win32_error::success || !read.record) return std::optional<Credentials>{};
  auto account = credentials_from_record(*read.record);
  if (!account) return std::move(account).take_error();
  return std::optional<Credentials>{std::move(*account)};
}

void clear_credentials(platform::CredentialVault& vault) { vault.remove(std::u16string(CRED_TARGET)); }

}  // namespace vn::provision
