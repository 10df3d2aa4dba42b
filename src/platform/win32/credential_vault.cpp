// The credential vault on the Windows Credential Manager: one generic credential per target,
// kept for this computer.

#include "platform/credential_vault.hpp"

#include <memory>

#include <windows.h>
#include <wincred.h>

namespace vn::platform {

namespace {

// Every cast below between u16string text and Windows wide strings relies on this, since a
// char16_t buffer is read in place as WCHAR text.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// Gives the non-const pointer that CREDENTIALW's fields require. It points into `text`, so it is
// valid only while that string lives, which in write is the caller's record.
LPWSTR wide(const std::u16string& text) {
  return const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text.c_str()));
}

struct CredentialFree {
  void operator()(PCREDENTIALW c) const { CredFree(c); }
};

struct LocalBufferFree {
  void operator()(LPWSTR p) const { LocalFree(p); }
};

class CredentialManagerVault final : public CredentialVault {
 public:
  // Creates a generic credential under the record's target, kept for this computer, or replaces
  // the one already stored there. Gives win32_error::success or the system's error code.
  std::uint32_t write(const VaultRecord& record) override {
    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = wide(record.target);
    credential.Comment = nullptr;
    credential.LastWritten = FILETIME{};
    credential.CredentialBlobSize = static_cast<DWORD>(record.blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(record.blob.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = record.user_name ? wide(*record.user_name) : nullptr;
    if (CredWriteW(&credential, 0)) return win32_error::success;
    return static_cast<std::uint32_t>(GetLastError());
  }

  VaultRead read(const std::u16string& target) override {
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0, &raw))
      return {static_cast<std::uint32_t>(GetLastError())};
    // A call that succeeds yet gives no credential is reported as not_found.
    if (raw == nullptr) return {win32_error::not_found};
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);

    // The target is the one asked for. A missing user name stays nullopt, and an empty blob stays
    // empty.
    VaultRecord record{target, std::nullopt, {}};
    if (credential->UserName != nullptr)
      record.user_name = std::u16string(reinterpret_cast<const char16_t*>(credential->UserName));
    if (credential->CredentialBlobSize > 0)
      record.blob.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    return {win32_error::success, std::move(record)};
  }

  std::uint32_t remove(const std::u16string& target) override {
    if (CredDeleteW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0)) return win32_error::success;
    return static_cast<std::uint32_t>(GetLastError());
  }

  // FormatMessageW allocates the text itself. Its length excludes the terminator, and a code with
  // no system text gives an empty string.
  std::u16string system_message(std::uint32_t hresult) const override {
    LPWSTR buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        hresult, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The buffer is owned before the check, so it is freed on every return.
    const std::unique_ptr<WCHAR, LocalBufferFree> owned(buffer);
    if (length == 0 || buffer == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
  }
};

}  // namespace

std::unique_ptr<CredentialVault> system_credential_vault() {
  return std::make_unique<CredentialManagerVault>();
}

}  // namespace vn::platform
