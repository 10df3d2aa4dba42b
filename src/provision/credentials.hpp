#pragma once
// The one SIP account record and its store in the system's credential vault. The vault holds it
// as user name "extension@domain", the password's UTF-8 bytes as the blob, under the target
// `CRED_TARGET`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/credential_vault.hpp"

namespace vn::provision {

struct Credentials {
  std::string domain;
  std::string extension;
  std::string password;
};

// {"domain":…,"extension":…,"password":…} in this order.
base::Json to_json(const Credentials& c);

inline constexpr std::u16string_view CRED_TARGET = u"VarnokPhone";

// extension, "@", domain.
std::string form_user_name(const Credentials& c);

// The parts before and after the first "@" (extension, domain); none without an "@".
std::optional<std::pair<std::string, std::string>> split_user_name(std::string_view user_name);

// The record that stores the account.
platform::VaultRecord credential_record(const Credentials& c);

// The account a stored record holds. Bad UTF-16 in the user name and bad UTF-8 in the blob read
// as U+FFFD; a user name without "@" (or none) is "Malformed stored credential username: " and
// the user name.
base::Result<Credentials> credentials_from_record(const platform::VaultRecord& record);

// A positive Win32 code becomes its low 16 bits under 0x80070000; 0 and negative codes stay.
std::uint32_t hresult_from_win32(std::int32_t code);

// The text of a failed credential write: the system's message for the code's HRESULT, " (",
// "0x" and the HRESULT in 8 upper-case hex digits, ")"; only the "0x…" code when the system has
// no message for it.
std::string windows_error_text(const platform::CredentialVault& vault, std::uint32_t win32_code);

// Replaces the stored record; a failure is the vault's error text. A value that holds a NUL byte
// is refused with the NUL-byte message before anything is written.
base::Result<void> store_credentials(platform::CredentialVault& vault, const Credentials& c);

// The one writer of the credential record in the system's vault: replaces whatever record was
// stored.
base::Result<void> store_credentials(const Credentials& c);

// The stored account; none when there is no readable record, whatever the vault's reason.
base::Result<std::optional<Credentials>> load_credentials(platform::CredentialVault& vault);

// Deletes the record; there being none, or any failure, is ignored.
void clear_credentials(platform::CredentialVault& vault);

}  // namespace vn::provision
