#include "platform/this_process.hpp"

#include <memory>
#include <string>

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_text.hpp"

namespace vn::platform {

std::optional<std::filesystem::path> executable_dir() {
  // A path that fills the buffer may have been cut: try again with a larger one.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 0x10000) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  const std::filesystem::path exe(buffer);
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::nullopt;
  return exe.parent_path();
}

// The arguments as CommandLineToArgvW splits the process's UTF-16 command line.
namespace {
struct LocalBufferFree {
  void operator()(LPWSTR* p) const { LocalFree(p); }
};
}  // namespace

std::vector<std::string> command_line() {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalBufferFree> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> args;
  if (!argv) return args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::from_wide(argv.get()[i]));
  return args;
}

}  // namespace vn::platform
