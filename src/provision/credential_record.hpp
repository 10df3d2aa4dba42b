#pragma once
// The one account record as the vault holds it: user name "extension@domain", the password's
// UTF-8 bytes as the blob, under the target `CRED_TARGET`.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "platform/credential_vault.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {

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

}  // namespace vn::provision
