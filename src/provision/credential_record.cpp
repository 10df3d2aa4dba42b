/*
 * Converts between an account and its vault record, joining extension and domain into one user
 * name on the way in and splitting that name at the first "@" on the way out.
 */
#include "provision/credential_record.hpp"

#include "base/utf.hpp"

namespace vn::provision {

std::string form_user_name(const Credentials& c) { return c.extension + "@" + c.domain; }

std::optional<std::pair<std::string, std::string>> split_user_name(std::string_view user_name) {
  const auto at = user_name.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  // For "100@a@b" the extension is "100" and the domain is "a@b".
  return std::pair{std::string(user_name.substr(0, at)), std::string(user_name.substr(at + 1))};
}

platform::VaultRecord credential_record(const Credentials& c) {
  return {std::u16string(CRED_TARGET), base::utf8_to_utf16(form_user_name(c)), c.password};
}

base::Result<Credentials> credentials_from_record(const platform::VaultRecord& record) {
  std::string user_name;
  if (record.user_name) {
    const std::u16string_view units(*record.user_name);
    // Reads only up to the first NUL, so any terminator the vault kept is dropped.
    user_name = base::utf16_to_utf8_lossy(units.substr(0, units.find(u'\0')));
  }
  auto parts = split_user_name(user_name);
  if (!parts) return base::fail("Malformed stored credential username: " + user_name);
  return Credentials{std::move(parts->second), std::move(parts->first), base::utf8_lossy(record.blob)};
}

}  // namespace vn::provision
