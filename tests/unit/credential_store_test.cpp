/*
 * Tests the account store against MemoryVault, an in-memory CredentialVault whose failures and
 * system messages each test chooses. store_credentials writes one record under the target
 * "VarnokPhone", with "extension@domain" as the UTF-16 user name and the password's bytes as the
 * blob; load_credentials reads it back, splitting the user name at its first '@', and
 * clear_credentials removes it. A failed write becomes text built from the vault's system_message
 * for the HRESULT of the code. The last tests pin the HRESULT mapping, the JSON form and the
 * refusal of NUL bytes.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/nul_byte.hpp"
#include "platform/credential_vault.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {
namespace {

namespace err = platform::win32_error;

// A vault in memory: one record per target, failures and messages chosen by the test.
class MemoryVault final : public platform::CredentialVault {
 public:
  // Keyed by target, so a second write to the same target replaces the first record.
  std::map<std::u16string, platform::VaultRecord> records;
  // A non-success value in any of the three error fields makes the matching call return it without
  // touching records.
  std::uint32_t write_error = err::success;
  std::uint32_t read_error = err::success;
  std::uint32_t remove_error = err::success;
  // Keyed by HRESULT, not by the Win32 code; a code with no entry gets an empty message.
  std::map<std::uint32_t, std::u16string> messages;

  std::uint32_t write(const platform::VaultRecord& record) override {
    if (write_error != err::success) return write_error;
    records[record.target] = record;
    return err::success;
  }
  platform::VaultRead read(const std::u16string& target) override {
    if (read_error != err::success) return {read_error};
    const auto it = records.find(target);
    // A missing target reads as not_found with no record, which the store must treat as no
    // account.
    if (it == records.end()) return {err::not_found};
    return {err::success, it->second};
  }
  std::uint32_t remove(const std::u16string& target) override {
    if (remove_error != err::success) return remove_error;
    // erase returns 0 or 1, so removing a missing target gives not_found.
    return records.erase(target) ? err::success : err::not_found;
  }
  std::u16string system_message(std::uint32_t hresult) const override {
    const auto it = messages.find(hresult);
    return it == messages.end() ? std::u16string() : it->second;
  }

  // A record under the account's target, as another program might have left it.
  void put_foreign(std::optional<std::u16string> user_name, std::string blob) {
    const std::u16string target(CRED_TARGET);
    records[target] = {target, std::move(user_name), std::move(blob)};
  }
};

// Compares all three fields one by one.
bool same(const Credentials& a, const Credentials& b) {
  return a.domain == b.domain && a.extension == b.extension && a.password == b.password;
}

// A failed load is recorded as a test failure and then returned as nullopt, so callers check only
// the optional.
std::optional<Credentials> load_ok(MemoryVault& vault) {
  auto loaded = load_credentials(vault);
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  return loaded.ok() ? *loaded : std::nullopt;
}

TEST(CredentialStore, SaveWritesTheRecordAndLoadReadsItBack) {
  struct Case {
    const char* name;
    Credentials saved;
    std::u16string user_name;
    std::size_t blob_size;
    Credentials loaded;
  };
  const Case cases[] = {
      {"plain account", {"sip.example", "201", "secret"}, u"201@sip.example", 6, {"sip.example", "201", "secret"}},
      {"all empty", {"", "", ""}, u"@", 0, {"", "", ""}},
      {"@ in the domain survives", {"a@b.example", "201", "p"}, u"201@a@b.example", 1, {"a@b.example", "201", "p"}},
      {"@ in the extension splits at the first", {"d.example", "20@1", "p"}, u"20@1@d.example", 1,
       {"1@d.example", "20", "p"}},
      {"password stored as UTF-8 bytes", {"d", "e", "p\xC3\xA4ss\xE2\x82\xAC"}, u"e@d", 8, {"d", "e", "p\xC3\xA4ss\xE2\x82\xAC"}},
      {"extension beyond the basic plane", {"d", "\xF0\x9F\x93\x9E", "p"}, u"\U0001F4DE@d", 1, {"d", "\xF0\x9F\x93\x9E", "p"}},
  };
  for (const auto& c : cases) {
    // A fresh vault per case keeps one case's record from answering another's load.
    MemoryVault vault;
    ASSERT_TRUE(store_credentials(vault, c.saved).ok()) << c.name;
    const auto& record = vault.records.at(std::u16string(u"VarnokPhone"));
    EXPECT_EQ(record.user_name, c.user_name) << c.name;
    EXPECT_EQ(record.blob.size(), c.blob_size) << c.name;
    EXPECT_EQ(record.blob, c.saved.password) << c.name;
    const auto loaded = load_ok(vault);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_TRUE(same(*loaded, c.loaded)) << c.name << ": " << to_json(*loaded).dump();
  }
}

TEST(CredentialStore, SecondSaveReplacesTheFirstAndClearRemovesIt) {
  MemoryVault vault;
  ASSERT_TRUE(store_credentials(vault, {"one.example", "100", "first"}).ok());
  ASSERT_TRUE(store_credentials(vault, {"two.example", "200", "second"}).ok());
  EXPECT_EQ(vault.records.size(), 1u);
  EXPECT_TRUE(same(*load_ok(vault), {"two.example", "200", "second"}));

  clear_credentials(vault);
  EXPECT_EQ(load_ok(vault), std::nullopt);
  // Clearing with no record in place must neither fail nor create anything.
  clear_credentials(vault);  // no record: ignored
  EXPECT_EQ(load_ok(vault), std::nullopt);
}

TEST(CredentialStore, NoReadableRecordLoadsAsNone) {
  MemoryVault vault;
  EXPECT_EQ(load_ok(vault), std::nullopt);

  ASSERT_TRUE(store_credentials(vault, {"d", "e", "p"}).ok());
  // A read that fails, here with access denied, loads as no account rather than as an error.
  vault.read_error = err::access_denied;
  EXPECT_EQ(load_ok(vault), std::nullopt);
}

TEST(CredentialStore, ForeignRecordsReadLossilyOrAreRejected) {
  const std::string malformed = "Malformed stored credential username: ";
  struct Case {
    const char* name;
    std::optional<std::u16string> user_name;
    std::string blob;
    std::optional<Credentials> loaded;  // none: rejected with `error`
    std::string error;
  };
  // The rejection text is the fixed prefix plus the user name cut at its first NUL, so "201\0@d"
  // reports "201" and has no '@' left; an unpaired surrogate or invalid UTF-8 becomes U+FFFD
  // instead of a rejection.
  const Case cases[] = {
      {"user name without @", u"201", "p", std::nullopt, malformed + "201"},
      {"no user name", std::nullopt, "p", std::nullopt, malformed},
      {"empty user name", u"", "p", std::nullopt, malformed},
      {"user name ends at its first NUL", std::u16string(u"201\0@d", 6), "p", std::nullopt, malformed + "201"},
      {"unpaired surrogate in the user name", std::u16string{u'2', 0xD800, u'@', u'd'}, "p",
       Credentials{"d", "2\xEF\xBF\xBD", "p"}, ""},
      {"invalid UTF-8 blob", u"e@d", "\xFFok\xE2\x82", Credentials{"d", "e", "\xEF\xBF\xBDok\xEF\xBF\xBD"}, ""},
  };
  for (const auto& c : cases) {
    MemoryVault vault;
    vault.put_foreign(c.user_name, c.blob);
    auto loaded = load_credentials(vault);
    if (c.loaded) {
      ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
      ASSERT_TRUE(*loaded) << c.name;
      EXPECT_TRUE(same(**loaded, *c.loaded)) << c.name << ": " << to_json(**loaded).dump();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.name;
      EXPECT_EQ(loaded.error(), c.error) << c.name;
    }
    // Loading never rewrites or removes the record, whether it was accepted or rejected.
    EXPECT_EQ(vault.records.size(), 1u) << c.name << ": the record is left as it was";
  }
}

TEST(CredentialStore, FailedWriteGivesTheSystemMessageAndTheHresult) {
  struct Case {
    const char* name;
    std::uint32_t code;
    std::map<std::uint32_t, std::u16string> messages;
    std::string text;
  };
  // The text is the message with trailing white space trimmed, then the HRESULT as " (0x%08X)"; a
  // missing or all-blank message leaves only the hex. 1312 is 0x520, giving 0x80070520, and 1337
  // is 0x539; 0x12345 keeps only 0x2345, and 0x8009000D, negative as a 32-bit int, is used
  // unchanged.
  const Case cases[] = {
      {"message with its line break", err::access_denied, {{0x80070005, u"Access is denied.\r\n"}},
       "Access is denied. (0x80070005)"},
      {"every trailing space kind trimmed", 1312, {{0x80070520, u"Gone.\t\n\v\f\r "}}, "Gone. (0x80070520)"},
      {"no message", 1337, {}, "0x80070539"},
      {"message only white space", 1337, {{0x80070539, u" \r\n"}}, "0x80070539"},
      {"unpaired surrogate in the message", 5, {{0x80070005, std::u16string{u'x', 0xDC00}}},
       "x\xEF\xBF\xBD (0x80070005)"},
      {"code beyond 16 bits keeps its low bits", 0x12345, {}, "0x80072345"},
      {"negative code used as it is", 0x8009000D, {{0x8009000D, u"Key not valid.\r\n"}},
       "Key not valid. (0x8009000D)"},
  };
  for (const auto& c : cases) {
    MemoryVault vault;
    vault.write_error = c.code;
    vault.messages = c.messages;
    auto stored = store_credentials(vault, {"d", "e", "hunter2"});
    ASSERT_FALSE(stored.ok()) << c.name;
    EXPECT_EQ(stored.error(), c.text) << c.name;
    // A failed write must leave no record behind.
    EXPECT_TRUE(vault.records.empty()) << c.name;
  }
}

TEST(CredentialStore, HresultFromWin32) {
  // 0 maps to 0; a positive code becomes 0x80070000 with its low 16 bits, so 0x10005 gives
  // 0x80070005; a negative code is returned as it is, and -2147024891 is 0x80070005 as a 32-bit
  // value.
  EXPECT_EQ(hresult_from_win32(5), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(0xFFFF), 0x8007FFFFu);
  EXPECT_EQ(hresult_from_win32(0x10005), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(0), 0u);
  EXPECT_EQ(hresult_from_win32(-2147024891), 0x80070005u);
}

// Uses the real system vault, so these exact English wordings depend on the system's message
// texts.
TEST(CredentialStore, SystemVaultHasEnglishMessagesForItsCodes) {
  const auto vault = platform::system_credential_vault();
  EXPECT_EQ(windows_error_text(*vault, err::no_such_logon_session),
            "A specified logon session does not exist. It may already have been terminated. (0x80070520)");
  EXPECT_EQ(windows_error_text(*vault, err::access_denied), "Access is denied. (0x80070005)");
  EXPECT_EQ(windows_error_text(*vault, err::timeout),
            "This operation returned because the timeout period expired. (0x800705B4)");
  EXPECT_EQ(windows_error_text(*vault, 1337), "0x80070539");
}

TEST(CredentialStore, JsonFormIsCompactInFieldOrder) {
  // The dump is compact, in the order domain, extension, password, with the quote escaped and the
  // UTF-8 bytes left as they are.
  EXPECT_EQ(to_json(Credentials{"d\"1", "e", "p\xC3\xA4"}).dump(),
            "{\"domain\":\"d\\\"1\",\"extension\":\"e\",\"password\":\"p\xC3\xA4\"}");
}

// A NUL would cut the record's user name and leave an account that cannot be read back: the
// store refuses it before writing, and the account stored before stays.
TEST(CredentialStore, ValuesWithANulAreRefusedAndTheStoredAccountStays) {
  using namespace std::string_literals;
  // position is the index of the first NUL inside the first field that holds one, checked in the
  // order domain, extension, password: {"a\0", "\0", "p"} reports 1, from the domain.
  MemoryVault vault;
  const Credentials before{"sip.example", "201", "pw"};
  ASSERT_TRUE(store_credentials(vault, before).ok());
  const struct {
    Credentials account;
    std::size_t position;
  } cases[] = {
      {{"sip.\0x"s, "201", "pw"}, 4},
      {{"sip.example", "2\0" "01"s, "pw"}, 1},
      {{"sip.example", "201", "\0"s}, 0},
      {{"a\0"s, "\0"s, "p"}, 1},
  };
  for (const auto& c : cases) {
    auto stored = store_credentials(vault, c.account);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), base::nul_byte_message(c.position));
    // The refusal happens before any write, so the account stored first still loads unchanged
    // after every case.
    auto loaded = load_ok(vault);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(same(*loaded, before));
  }
}

}  // namespace
}  // namespace vn::provision
