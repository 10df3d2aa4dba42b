// The credential vault on the Credential Manager of Wine's fresh prefix, and the account record
// written through it. The records are also read with CredReadW directly, to see what is stored.

#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/credential_vault.hpp"
#include "provision/credentials.hpp"

namespace vn::platform {
namespace {

struct CredentialFree {
  void operator()(PCREDENTIALW c) const { CredFree(c); }
};
using Stored = std::unique_ptr<CREDENTIALW, CredentialFree>;

Stored read_directly(const std::u16string& target) {
  PCREDENTIALW raw = nullptr;
  if (!CredReadW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0, &raw)) return nullptr;
  return Stored(raw);
}

std::string stored_blob(const CREDENTIALW& c) {
  return std::string(reinterpret_cast<const char*>(c.CredentialBlob), c.CredentialBlobSize);
}

class Win32Vault : public ::testing::Test {
 protected:
  void SetUp() override { vault_->remove(kTarget); }
  void TearDown() override { vault_->remove(kTarget); }

  static inline const std::u16string kTarget = u"VarnokPhoneTest";
  std::unique_ptr<CredentialVault> vault_ = system_credential_vault();
};

TEST_F(Win32Vault, WriteReadReplaceDelete) {
  EXPECT_EQ(vault_->read(kTarget).error, win32_error::not_found);
  EXPECT_FALSE(vault_->read(kTarget).record.has_value());

  ASSERT_EQ(vault_->write({kTarget, u"201@sip.example", "first"}), win32_error::success);
  VaultRead read = vault_->read(kTarget);
  ASSERT_EQ(read.error, win32_error::success);
  ASSERT_TRUE(read.record.has_value());
  EXPECT_EQ(read.record->target, kTarget);
  EXPECT_EQ(read.record->user_name, u"201@sip.example");
  EXPECT_EQ(read.record->blob, "first");

  ASSERT_EQ(vault_->write({kTarget, u"305@other.example", "second"}), win32_error::success);
  read = vault_->read(kTarget);
  ASSERT_EQ(read.error, win32_error::success);
  EXPECT_EQ(read.record->user_name, u"305@other.example");
  EXPECT_EQ(read.record->blob, "second");

  EXPECT_EQ(vault_->remove(kTarget), win32_error::success);
  EXPECT_EQ(vault_->read(kTarget).error, win32_error::not_found);
  EXPECT_EQ(vault_->remove(kTarget), win32_error::not_found);
}

// The record as the system holds it: a generic credential kept for this computer, the blob the
// secret's own bytes (not UTF-16), the user name UTF-16 text.
TEST_F(Win32Vault, StoresTheBlobAsItsBytes) {
  const std::string blob = std::string("p\xC3\xA4ss \xE2\x82\xAC \xF0\x9F\x93\x9E ") + std::string("\xFF\0\x01", 3);
  const std::u16string user = u"Jos\u00e9 \U0001F4DE@d\u00e9.example";
  ASSERT_EQ(vault_->write({kTarget, user, blob}), win32_error::success);

  const Stored stored = read_directly(kTarget);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(stored->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(stored->CredentialBlobSize, blob.size());
  EXPECT_EQ(stored_blob(*stored), blob);
  ASSERT_NE(stored->UserName, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stored->UserName)), user);
  EXPECT_EQ(stored->Comment, nullptr);

  const VaultRead read = vault_->read(kTarget);
  ASSERT_EQ(read.error, win32_error::success);
  EXPECT_EQ(read.record->blob, blob);
  EXPECT_EQ(read.record->user_name, user);
}

TEST_F(Win32Vault, EmptyBlobAndNoUserName) {
  ASSERT_EQ(vault_->write({kTarget, std::nullopt, ""}), win32_error::success);
  const Stored stored = read_directly(kTarget);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->CredentialBlobSize, 0u);
  EXPECT_EQ(stored->UserName, nullptr);

  const VaultRead read = vault_->read(kTarget);
  ASSERT_EQ(read.error, win32_error::success);
  EXPECT_EQ(read.record->blob, "");
  EXPECT_FALSE(read.record->user_name.has_value());
}

// The system's message as it stands, line break included (its wording is Windows' or Wine's own).
TEST_F(Win32Vault, SystemMessagesByHresult) {
  for (const std::uint32_t hresult : {0x80070005u, 0x80070490u}) {
    const std::u16string message = vault_->system_message(hresult);
    ASSERT_GT(message.size(), 2u) << hresult;
    EXPECT_EQ(message.substr(message.size() - 2), u"\r\n") << hresult;
  }
  EXPECT_NE(vault_->system_message(0x80070005), vault_->system_message(0x80070490));
  EXPECT_EQ(vault_->system_message(0x8007ABCD), u"");
}

}  // namespace
}  // namespace vn::platform

namespace vn::provision {
namespace {

// The account through the store's logic, under its real target "VarnokPhone".
TEST(Win32AccountRecord, SaveLoadClear) {
  const auto vault = platform::system_credential_vault();
  clear_credentials(*vault);
  auto loaded = load_credentials(*vault);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded->has_value());

  const Credentials account{"d\xC3\xA9.example", "201", "s\xC3\xA9" "cret"};
  ASSERT_TRUE(store_credentials(*vault, account).ok());
  const platform::VaultRead raw = vault->read(std::u16string(CRED_TARGET));
  ASSERT_EQ(raw.error, platform::win32_error::success);
  EXPECT_EQ(raw.record->user_name, u"201@d\u00e9.example");
  EXPECT_EQ(raw.record->blob, "s\xC3\xA9" "cret");

  loaded = load_credentials(*vault);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->domain, account.domain);
  EXPECT_EQ((*loaded)->extension, account.extension);
  EXPECT_EQ((*loaded)->password, account.password);

  clear_credentials(*vault);
  loaded = load_credentials(*vault);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded->has_value());
}

// A write the system refuses answers with the system's message for its code and the HRESULT.
// (The target of the account record is fixed; a target of 40000 characters is refused instead.)
TEST(Win32AccountRecord, ARefusedWriteGivesTheSystemText) {
  const auto vault = platform::system_credential_vault();
  const std::uint32_t code = vault->write({std::u16string(40000, u't'), u"1@d", "p"});
  ASSERT_NE(code, platform::win32_error::success);
  const std::uint32_t hresult = hresult_from_win32(static_cast<std::int32_t>(code));
  EXPECT_EQ(hresult >> 16, 0x8007u);
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hresult));

  const std::string text = windows_error_text(*vault, code);
  const std::string suffix = std::string(" (") + hex + ")";
  ASSERT_GT(text.size(), suffix.size()) << text;
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
  const std::string message = text.substr(0, text.size() - suffix.size());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(message.back(), ' ') << text;

  EXPECT_EQ(windows_error_text(*vault, 0xABCD), "0x8007ABCD");
}

}  // namespace
}  // namespace vn::provision
