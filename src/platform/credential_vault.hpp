#pragma once
// The system's credential vault: one generic record per target name, holding a user name and a
// secret blob. Failures are Win32 error codes, so one error text serves every platform.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vn::platform {

// Win32 error codes the vault reports.
namespace win32_error {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t access_denied = 5;            // locked store, access refused
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t cancelled = 1223;
inline constexpr std::uint32_t no_such_logon_session = 1312;  // no credential store reachable
inline constexpr std::uint32_t internal_error = 1359;
inline constexpr std::uint32_t not_found = 1168;             // no record under the target
inline constexpr std::uint32_t timeout = 1460;
}  // namespace win32_error

// One generic record. The user name is a NUL-terminated text: it ends at its first NUL.
struct VaultRecord {
  std::u16string target;
  std::optional<std::u16string> user_name;  // none: the record carries no user name
  std::string blob;                         // the secret's bytes, as stored
};

struct VaultRead {
  std::uint32_t error = win32_error::success;
  std::optional<VaultRecord> record;  // set exactly when error is success
};

class CredentialVault {
 public:
  virtual ~CredentialVault() = default;

  // Writes the record, replacing the one stored under its target. Success or the error code.
  virtual std::uint32_t write(const VaultRecord& record) = 0;

  // Reads the record stored under the target.
  virtual VaultRead read(const std::u16string& target) = 0;

  // Deletes the record stored under the target. Success or the error code.
  virtual std::uint32_t remove(const std::u16string& target) = 0;

  // The system's message for an HRESULT, as the system gives it (trailing line break
  // included); empty when the system has none.
  virtual std::u16string system_message(std::uint32_t hresult) const = 0;
};

// The vault of the signed-in user.
std::unique_ptr<CredentialVault> system_credential_vault();

}  // namespace vn::platform
