// The small platform layers on the Windows API: folders, clock, error texts, threads.

#include <windows.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"
#include "platform/this_process.hpp"
#include "platform/thread.hpp"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;

std::wstring env(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  return value.substr(0, n);
}

TEST(Win32Folders, LocalAppDataIsTheUsersFolder) {
  const auto folder = local_app_data_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->is_absolute()) << folder->string();
  EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
  EXPECT_TRUE(fs::equivalent(*folder, fs::path(env(L"LOCALAPPDATA")))) << folder->string();
  EXPECT_NE(*folder, fs::path(env(L"APPDATA"))) << "the roaming folder is not the local one";
}

// The temporary folder follows TMP, a name with non-ASCII text included, and ends in a separator.
TEST(Win32Folders, TempFolderFollowsTmp) {
  const std::wstring old = env(L"TMP");
  const fs::path chosen = fs::path(env(L"LOCALAPPDATA")) / L"vn temp \u00e9\u4e2d";
  fs::create_directories(chosen);
  SetEnvironmentVariableW(L"TMP", chosen.c_str());
  const fs::path got = temp_folder();
  SetEnvironmentVariableW(L"TMP", old.empty() ? nullptr : old.c_str());
  EXPECT_EQ(got.wstring(), chosen.wstring() + L"\\");
  EXPECT_EQ((got / "setup.exe").wstring(), chosen.wstring() + L"\\setup.exe");
  fs::remove(chosen);

  EXPECT_TRUE(fs::is_directory(temp_folder()));
}

TEST(Win32Folders, ExecutableDirHoldsThisProgram) {
  const auto dir = executable_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_TRUE(fs::exists(*dir / "win32_platform_test.exe")) << dir->string();
}

// Ticks of 100 ns since 1601, against the C runtime's own seconds since 1970.
TEST(Win32Clock, CountsFrom1601InHundredNanoseconds) {
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t ticks = system_time_ticks();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  ASSERT_GE(ticks, kUnixEpochTicks);
  const std::uint64_t seconds = (ticks - kUnixEpochTicks) / 10'000'000;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);

  // Finer than whole seconds: readings a millisecond apart differ by about 10000 ticks.
  const std::uint64_t first = system_time_ticks();
  Sleep(5);
  const std::uint64_t second = system_time_ticks();
  EXPECT_GT(second, first);
  EXPECT_NE(second % 10'000'000, first % 10'000'000);
}

// The system's own wording differs between Windows and Wine; what holds for both: the message of
// that very code, with no line break, then " (os error N)".
TEST(Win32SystemError, MessageThenOsErrorCode) {
  struct Case {
    int code;
    std::vector<std::string> one_of;  // words of the code's message on Windows or on Wine
  };
  const Case cases[] = {
      {2, {"cannot find the file", "File not found"}},
      {5, {"Access is denied", "Access denied"}},
      {32, {"being used by another process", "Sharing violation"}},
  };
  for (const auto& c : cases) {
    const std::string text = system_error_text(c.code);
    const std::string suffix = " (os error " + std::to_string(c.code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(message.back(), ' ') << text;
    bool named = false;
    for (const auto& words : c.one_of) named = named || message.find(words) != std::string::npos;
    EXPECT_TRUE(named) << text;
  }
  EXPECT_EQ(system_error_text(0x7ABC1234), "Unknown error 2059145780 (os error 2059145780)");
}

// A deep recursion that a default 1 MiB stack could not hold.
int deep(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deep(depth - 1) + frame[0] - frame[0];
}

using DescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

std::wstring current_thread_description() {
  const HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
  if (!found) return L"(no thread descriptions here)";
  PWSTR text = nullptr;
  const auto describe = reinterpret_cast<DescriptionFn>(reinterpret_cast<void (*)()>(found));
  if (FAILED(describe(GetCurrentThread(), &text))) return L"(none)";
  std::wstring out(text);
  LocalFree(text);
  return out;
}

TEST(Win32Thread, RunsOnAStackOfTheGivenSizeWithItsName) {
  std::wstring name;
  int result = -1;
  const auto outcome = run_on_thread(8 * 1024 * 1024, "generated-config", [&] {
    name = current_thread_description();
    result = deep(4000);
  });
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(*outcome, ThreadOutcome::finished);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(name, L"generated-config");
}

TEST(Win32Thread, AnEscapingExceptionIsAPanic) {
  const auto outcome = run_on_thread(64 * 1024, "t", [] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(*outcome, ThreadOutcome::panicked);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A longer earlier file is replaced whole, the bytes arrive as bytes (a NUL and invalid UTF-8
// included), and a path with non-ASCII text names the same file for both sides.
TEST(Win32Files, WriteReplacesTheWholeFile) {
  const fs::path folder = fs::path(temp_folder()) / L"vn files \u00e9\u0628";
  fs::create_directories(folder);
  const fs::path file = folder / L"setup \u2019.exe";
  ASSERT_TRUE(write_whole_file(file, std::string(5000, 'x')).ok());
  const std::string bytes("MZ\0\xff\xfe tail", 10);
  const auto written = write_whole_file(file, bytes);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_NE(path_text(file).find("setup \xe2\x80\x99.exe"), std::string::npos) << path_text(file);
  fs::remove_all(folder);
}

TEST(Win32Files, AMissingFolderGivesTheSystemText) {
  const auto written = write_whole_file(fs::path(temp_folder()) / L"no such folder" / L"f.exe", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find(" (os error 3)"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace vn::platform
