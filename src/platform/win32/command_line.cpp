// The arguments as CommandLineToArgvW splits the process's UTF-16 command line.

#include "platform/command_line.hpp"

#include <memory>

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_text.hpp"

namespace vn::platform {

namespace {
// CommandLineToArgvW returns the array and its strings as one block that LocalFree releases whole,
// so the unique_ptr frees it on every return.
struct LocalBufferFree {
  void operator()(LPWSTR* p) const { LocalFree(p); }
};
}  // namespace

std::vector<std::string> command_line() {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalBufferFree> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> args;
  // A failed split gives a null array and so an empty list, not an error.
  if (!argv) return args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::from_wide(argv.get()[i]));
  return args;
}

}  // namespace vn::platform
