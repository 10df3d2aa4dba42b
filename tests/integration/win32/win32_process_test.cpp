// The process runner on CreateProcessW, starting the small child program built beside this test.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform/this_process.hpp"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable of this process (and so of its children) for one test.
class EnvOverride {
 public:
  // Saves the old value only when the variable is set (n > 0), so a variable that was absent or
  // empty is deleted again on destruction rather than set to an empty string; a nullopt value
  // deletes the variable for the override's lifetime.
  EnvOverride(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
    std::wstring old(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    if (n > 0) old_ = old.substr(0, n);
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~EnvOverride() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Kept as a pointer, not copied, so the name passed in must outlive the override; the callers
  // here pass literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A scratch folder under the temporary folder, emptied of anything an earlier run left before it
// is created, and removed with its contents on destruction; the error_code overload keeps the
// destructor from throwing when removal fails.
class TempDir {
 public:
  explicit TempDir(const std::wstring& name) : path_(temp_folder() / name) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Copies the bytes of path.u8string() into a narrow string, so a folder name with non-ASCII text
// reaches the runner as UTF-8 whatever the narrow code page.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Dereferences executable_dir() unchecked; the child program must sit beside the test executable.
fs::path child_exe() { return *executable_dir() / "win32_child.exe"; }

// Builds what the child prints in "args" mode: each argument followed by a NUL, so {"a", "", "b"}
// gives "a\0\0b\0" and an empty list gives "".
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += a + '\0';
  return out;
}

TEST(Win32Process, ArgumentsComeBackAsGiven) {
  const std::vector<std::string> cases[] = {
      {"plain"},
      {"two words", "tab\there", "line\nbreak", "vertical\vtab"},
      {"", "", ""},
      {"\"", "a\"b", "\"quoted\"", "\"\""},
      {"\\", "a\\b", "trailing\\", "C:\\Program Files\\", "\\\\server\\share\\"},
      {"back\\\"quote", "two\\\\\"quotes", "\\\"", "\\\\\"\\\\"},
      {"end with space ", " ", "x \\\\"},
      {"-NoProfile", "$env:USERPROFILE", "'single'", "a&b|c<d>e^f%PATH%!x!"},
      {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 1", "\xF0\x9F\x93\x9E call", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
  };
  // Each case is prefixed with the mode word "args", which the child does not echo; everything
  // after it must come back byte for byte, covering blanks, quotes, backslash runs before a quote
  // or at the end, shell characters and multi-byte UTF-8.
  for (const auto& args : cases) {
    std::vector<std::string> with_mode{"args"};
    with_mode.insert(with_mode.end(), args.begin(), args.end());
    const auto run = run_captured("win32_child", with_mode);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, joined(args));
    EXPECT_EQ(run->exit_code, 0);
  }
}

TEST(Win32Process, NoArgumentsAtAll) {
  const auto run = run_captured("win32_child", {"args"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "");
}

// The NUL must be refused with an error rather than cutting the argument short at the NUL.
TEST(Win32Process, AnArgumentWithANulIsRefused) {
  const auto run = run_captured("win32_child", {"args", std::string("a\0b", 3)});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "nul byte found in provided data");
}

TEST(Win32Process, StandardInputIsEmpty) {
  const auto run = run_captured("win32_child", {"stdin"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "0");
}

// 3000 lines of 199 'x' and a line feed make 600000 bytes on each stream.
TEST(Win32Process, KeepsBothOutputsApartAndWholeWithTheExitCode) {
  // Both outputs far beyond a pipe's buffer, written alternately: a runner that read one to the
  // end before the other would wait forever.
  const auto run = run_captured("win32_child", {"outputs", "3000"});
  ASSERT_TRUE(run.ok()) << run.error();
  const std::string line = std::string(199, 'x') + '\n';
  EXPECT_EQ(run->out.size(), 3000u * line.size());
  EXPECT_EQ(run->err.size(), 3000u * line.size());
  EXPECT_EQ(run->out.substr(0, line.size()), line);
  EXPECT_EQ(run->exit_code, 7);
}

// A bare name not on PATH, an absolute path into a missing folder and an empty name all give the
// same text, for both runners.
TEST(Win32Process, AMissingProgramIsNotFound) {
  EXPECT_EQ(run_captured("vn-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(start_detached("vn-no-such-program", {}).error(), "program not found");
  EXPECT_EQ(run_captured("C:\\no\\such\\folder\\prog.exe", {}).error(), "program not found");
  EXPECT_EQ(run_captured("", {}).error(), "program not found");
}

// PATH is searched, in a folder whose name has blanks and non-ASCII text; the current folder is
// not, so a program of that name left there is never started.
TEST(Win32Process, FindsProgramsOnPathButNotInTheCurrentFolder) {
  const TempDir dir(L"vn process \u00e9\u20ac");
  // The copy is the only program of that name, and the current folder becomes its folder, so the
  // first run shows the current folder is not searched.
  fs::copy_file(child_exe(), dir.path() / "vn-elsewhere.exe");
  wchar_t old_cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old_cwd);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  EXPECT_EQ(run_captured("vn-elsewhere", {"args", "x"}).error(), "program not found");
  {
    // A missing folder and a relative entry come before the real folder, which is written in
    // double quotes; the program is found only if the quotes are removed and the earlier entries
    // do not end the search. PATH is restored when the block closes.
    const EnvOverride path(L"PATH", L"C:\\nowhere;relative\\dir;\"" + dir.path().wstring() + L"\"");
    const auto run = run_captured("vn-elsewhere", {"args", "x"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->out, std::string("x") + '\0');
    // An absolute path given as UTF-8 is started directly, without a PATH search.
    const auto by_path = run_captured(utf8(dir.path() / "vn-elsewhere.exe"), {"args", "y"});
    ASSERT_TRUE(by_path.ok()) << by_path.error();
  }
  SetCurrentDirectoryW(old_cwd);
}

// start_detached returns without waiting, so the test polls every 20 ms, for at most 20 s, for the
// marker file the child creates.
TEST(Win32Process, StartsDetachedWithoutWaiting) {
  const TempDir dir(L"vn-detached");
  const fs::path marker = dir.path() / "started \u00e9.txt";
  ASSERT_TRUE(start_detached("win32_child", {"touch", utf8(marker)}).ok());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace vn::platform
