// cmd_sync_windows_contacts against a fake `powershell` on PATH that records how it was started
// and prints chosen output.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/contacts_scan.hpp"

namespace vn::app {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an environment variable for one test and puts the old value back.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "vn-contacts-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

class ContactsScan : public ::testing::Test {
 protected:
  ~ContactsScan() override { fs::remove_all(dir_); }

  // PATH: the fake first, then the system's folders for the tools the fake itself uses.
  EnvOverride path_{"PATH", std::string(VN_FAKE_POWERSHELL_BIN) + ":/usr/bin:/bin"};
  const fs::path dir_ = make_temp_dir();
  EnvOverride record_{"VN_FAKE_POWERSHELL_DIR", dir_.string()};

  void print(const std::string& output) {
    std::ofstream(dir_ / "output", std::ios::binary) << output;
  }
};

TEST_F(ContactsScan, StartsPowershellWithTheEncodedScriptAndReadsItsLines) {
  fs::copy_file(fs::path(VN_CONTACTS_FIXTURES) / "scan_output.txt", dir_ / "output");
  const auto result = cmd_sync_windows_contacts();
  ASSERT_TRUE(result.ok()) << result.error();

  // CRLF and blank lines, a warning, a duplicate trimmed number, an extra key, invalid UTF-8,
  // a blank number, a repeated key and a last line with no line feed.
  EXPECT_EQ(result->dump(),
            R"([{"name":"Ann Outlook","number":" 555 "},)"
            R"({"name":"B)" "\xEF\xBF\xBD\xEF\xBF\xBD" R"(ob","number":"+44 20 7946 0000"},)"
            R"({"name":"Carol","number":"777"}])");

  const std::string expected_args = std::string("-NoProfile") + '\0' + "-NonInteractive" + '\0' +
                                    "-EncodedCommand" + '\0' +
                                    encode_powershell_command(CONTACTS_SCRIPT) + '\0';
  EXPECT_EQ(read_file(dir_ / "args"), expected_args);
  EXPECT_TRUE(fs::exists(dir_ / "stdin"));
  EXPECT_EQ(read_file(dir_ / "stdin"), "");
}

TEST_F(ContactsScan, NoContactsPrintedIsAnEmptyList) {
  print("");
  const auto result = cmd_sync_windows_contacts();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->dump(), "[]");
}

TEST_F(ContactsScan, AFailingExitKeepsWhatWasPrinted) {
  print("{\"name\":\"A\",\"number\":\"1\"}\nThe term 'x' is not recognized\n");
  EnvOverride exit_code("VN_FAKE_POWERSHELL_EXIT", "1");
  const auto result = cmd_sync_windows_contacts();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->dump(), R"([{"name":"A","number":"1"}])");
}

TEST_F(ContactsScan, MissingPowershellRejects) {
  const fs::path empty = dir_ / "empty";
  fs::create_directory(empty);
  EnvOverride path("PATH", empty.string());
  const auto result = cmd_sync_windows_contacts();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "contacts scan failed: program not found");
}

TEST_F(ContactsScan, PowershellThatCannotRunRejectsWithTheSystemMessage) {
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  fs::copy_file(fs::path(VN_FAKE_POWERSHELL_BIN) / "powershell", bin / "powershell");
  fs::permissions(bin / "powershell", fs::perms::owner_read | fs::perms::owner_write);
  EnvOverride path("PATH", bin.string());
  const auto result = cmd_sync_windows_contacts();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "contacts scan failed: Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

}  // namespace
}  // namespace vn::app
