// The install against a manifest and installer server on loopback, with signatures made by the
// real minisign tool and a stand-in powershell on PATH. A successful install ends the process,
// so those cases run as death tests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_coroutine.hpp"
#include "update/update_commands.hpp"
#include "update_service.hpp"

namespace vn::update {
namespace {

namespace fs = std::filesystem;
using test::kToken;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string sha256_of(const fs::path& p) {
  const std::string bytes = read_file(p);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (const unsigned char b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

std::string base64_decoded(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  out.resize(length);
  return out;
}

std::string base64_encoded(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Some kilobytes that no two tests share.
std::string installer_bytes(const std::string& seed) {
  std::string bytes = "MZ" + seed;
  while (bytes.size() < 300'000) bytes += static_cast<char>((bytes.size() * 131 + bytes[bytes.size() / 2]) & 0xFF);
  return bytes;
}

// The statement of the death tests: an install that answers exits with 3 and says what it got.
void install_without_answer() {
  auto r = test::run_coroutine(cmd_install_update());
  std::fprintf(stderr, "the install answered: %s\n", r ? r->dump().c_str() : r.error().c_str());
  std::exit(3);
}

// The file's modification time, on the wall clock.
double modified_seconds(const fs::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The stand-in's records of its starts, once there is one: it notes its start only once its
// interpreter is up, which a busy machine may delay past the end of the process that started it.
std::vector<std::string> noted_starts(const test::Scratch& s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto starts = s.powershell_starts();
  while (starts.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    starts = s.powershell_starts();
  }
  return starts;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Environment variables put back as they were when it goes.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::vector<std::string> names) {
    for (auto& name : names) {
      const char* value = std::getenv(name.c_str());
      saved_.push_back({std::move(name), value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The death tests fork without a new exec, so the child installs against the parent's server and
// writes where the parent looks. The suites named *DeathTest run first, before any request of
// the parent could bring up the HTTP thread that a fork would not carry over.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    setenv("VARNOK_HTTP_CA_FILE", test::TestCertificates::get().file("ca.pem").c_str(), 1);
    setenv("VARNOK_UPDATE_TOKEN", kToken, 1);
    setenv("VARNOK_UPDATE_PUBKEY", key_.public_key().c_str(), 1);
    service_.start();
    setenv("VARNOK_UPDATE_HOST", service_.host().c_str(), 1);
    use_scratch(scratch_);
  }

  void use_scratch(const test::Scratch& s) {
    setenv("TMPDIR", s.temp().c_str(), 1);
    setenv("VN_FAKE_POWERSHELL_LOG", s.powershell_log().c_str(), 1);
  }

  // Publishes the installer and a manifest naming it with the given signature.
  void publish(const std::string& installer, const std::string& signature) {
    service_.set_installer(installer);
    service_.set_manifest({200, test::manifest_json("1.3.0", service_.url("/files/setup.exe"), signature)});
  }

  std::string install() {
    auto r = test::run_coroutine(cmd_install_update());
    return r ? "resolved " + r->dump() : r.error();
  }

  // The install ends the process with code 0 some 1.5 s after it started powershell, which got
  // the five arguments for the saved installer and found it there whole.
  void expect_elevated_start(const test::Scratch& s, const std::string& installer) {
    EXPECT_EXIT(install_without_answer(), ::testing::ExitedWithCode(0), "");
    const double ended = wall_seconds();
    const auto starts = noted_starts(s);
    ASSERT_EQ(starts.size(), 1u);
    const auto start = nlohmann::json::parse(starts[0]);
    const fs::path saved = s.temp() / UPDATE_SETUP_FILE;
    const std::string quoted = "'" + saved.string() + "'";
    EXPECT_EQ(start["args"], (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                                       "Start-Process -FilePath " + quoted + " -Verb RunAs"}))
        << "(a path without quote characters)";
    EXPECT_EQ(start["path"], saved.string());
    EXPECT_EQ(read_file(saved), installer);
    EXPECT_EQ(start["sha256"], sha256_of(saved));
    // The installer is written just before powershell is started, and the process ends 1.5 s
    // after that start: no sooner than 1.5 s after the write, which a busy machine only lengthens.
    EXPECT_GE(ended - modified_seconds(saved), 1.5);
  }

  SavedEnvironment saved_{{"TMPDIR", "PATH", "VN_FAKE_POWERSHELL_LOG", "VARNOK_UPDATE_PUBKEY"}};
  test::SigningKey key_;
  test::UpdateService service_;
  test::Scratch scratch_;
};

// Only these tests find the stand-in powershell on PATH. Elsewhere a start would fail with
// "launch failed: program not found" rather than end the test process with code 0, so an install
// that wrongly got that far shows as a wrong answer.
class UpdateInstallDeathTest : public UpdateInstall {
 protected:
  void SetUp() override {
    UpdateInstall::SetUp();
    const std::string path = std::string(VN_UPDATE_FIXTURE_DIR "/bin:") + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
  }
};

TEST_F(UpdateInstallDeathTest, ASignedInstallerStartsElevatedAndTheProcessEnds) {
  const std::string installer = installer_bytes("prehashed");
  publish(installer, key_.sign(installer));
  // An earlier, longer installer is replaced whole.
  std::ofstream(scratch_.temp() / UPDATE_SETUP_FILE, std::ios::binary) << installer << installer;
  expect_elevated_start(scratch_, installer);
}

TEST_F(UpdateInstallDeathTest, ALegacySignatureIsAcceptedToo) {
  const std::string installer = installer_bytes("legacy");
  publish(installer, key_.sign(installer, /*legacy=*/true));
  expect_elevated_start(scratch_, installer);
}

TEST_F(UpdateInstallDeathTest, ATemporaryFolderWithShellCharactersStartsTheRightFile) {
  const test::Scratch odd("us$er`(na'me)\u2019s $HOME");
  use_scratch(odd);
  const std::string installer = installer_bytes("odd");
  publish(installer, key_.sign(installer));
  EXPECT_EXIT(install_without_answer(), ::testing::ExitedWithCode(0), "");
  const auto starts = noted_starts(odd);
  ASSERT_EQ(starts.size(), 1u);
  const auto start = nlohmann::json::parse(starts[0]);
  EXPECT_EQ(start["path"], (odd.temp() / UPDATE_SETUP_FILE).string());
  EXPECT_EQ(start["sha256"], sha256_of(odd.temp() / UPDATE_SETUP_FILE));
  EXPECT_EQ(read_file(odd.temp() / UPDATE_SETUP_FILE), installer);
}

TEST_F(UpdateInstall, UnverifiedInstallersAreNeitherSavedNorStarted) {
  const std::string installer = installer_bytes("refused");
  const std::string good = key_.sign(installer);
  std::string flipped = installer;
  flipped[flipped.size() / 2] ^= 0x01;
  const test::SigningKey other;
  std::string tampered_comment = base64_decoded(good);
  tampered_comment.replace(tampered_comment.find("test installer"), 14, "test installeR");
  std::string other_algorithm = base64_decoded(good);
  const size_t line = other_algorithm.find('\n') + 1;
  other_algorithm.replace(line, 4, "RXQ2");  // "Ex" where "ED" stands

  const std::string pubkey = key_.public_key();
  const std::string prefix = "update verification failed: ";
  struct Case {
    std::string what;
    std::string served;
    std::string signature;
    std::string pubkey;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a flipped byte", flipped, good, pubkey, "the installer does not match its signature"},
      {"another key", installer, other.sign(installer), pubkey, "the installer is signed with another key"},
      {"no signature", installer, "", pubkey, "the manifest carries no installer signature"},
      {"no key configured", installer, good, "", "no update-signing public key is configured"},
      {"a key of another format", installer, good, base64_encoded("untrusted comment: x\nRWQ=\n"),
       "the update-signing public key is not a minisign public key"},
      {"a key that is no base64", installer, good, "%%%", "the update-signing public key is not a minisign public key"},
      {"a signature that is no base64", installer, "not a signature!", pubkey, "the installer signature is malformed"},
      {"a signature cut short", installer, base64_encoded(base64_decoded(good).substr(0, 120)), pubkey,
       "the installer signature is malformed"},
      {"an unknown algorithm", installer, base64_encoded(other_algorithm), pubkey,
       "the installer signature is malformed"},
      {"a changed trusted comment", installer, base64_encoded(tampered_comment), pubkey,
       "the signature's trusted comment does not match it"},
      {"a signature of the legacy kind for other bytes", flipped, key_.sign(installer, true), pubkey,
       "the installer does not match its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("VARNOK_UPDATE_PUBKEY", c.pubkey.c_str(), 1);
    publish(c.served, c.signature);
    EXPECT_EQ(install(), prefix + c.error);
    EXPECT_TRUE(fs::is_empty(scratch_.temp()));
  }
}

TEST_F(UpdateInstall, AFileThatCannotBeWrittenIsASaveFailure) {
  const std::string installer = installer_bytes("save");
  publish(installer, key_.sign(installer));
  const fs::path target = scratch_.temp() / UPDATE_SETUP_FILE;
  const fs::path elsewhere = scratch_.temp() / "elsewhere";
  std::ofstream(elsewhere) << "keep";

  setenv("TMPDIR", (scratch_.temp() / "missing").c_str(), 1);
  EXPECT_EQ(install(), "save failed: No such file or directory (os error 2)");
  use_scratch(scratch_);
  fs::create_directory(target);
  EXPECT_EQ(install(), "save failed: Is a directory (os error 21)");
  fs::remove(target);
  // A link planted at the name is not followed.
  fs::create_symlink(elsewhere, target);
  EXPECT_EQ(install(), "save failed: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(elsewhere), "keep");
}

TEST_F(UpdateInstall, WithoutPowerShellTheLaunchFailsAndTheAppGoesOn) {
  const std::string installer = installer_bytes("no powershell");
  publish(installer, key_.sign(installer));
  EXPECT_EQ(install(), "launch failed: program not found");
  // Nothing is undone: the verified installer stays saved.
  EXPECT_EQ(read_file(scratch_.temp() / UPDATE_SETUP_FILE), installer);
}

}  // namespace
}  // namespace vn::update
