#pragma once
// The account record kept in a credential vault: write, read and delete.

#include <optional>

#include "base/result.hpp"
#include "platform/credential_vault.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {

// Replaces the stored record; a failure is the vault's error text. A value that holds a NUL byte
// is refused with the NUL-byte message before anything is written.
base::Result<void> store_credentials(platform::CredentialVault& vault, const Credentials& c);

// The stored account; none when there is no readable record, whatever the vault's reason.
base::Result<std::optional<Credentials>> load_credentials(platform::CredentialVault& vault);

// Deletes the record; there being none, or any failure, is ignored.
void clear_credentials(platform::CredentialVault& vault);

}  // namespace vn::provision
