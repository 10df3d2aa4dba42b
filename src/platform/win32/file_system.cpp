/*
 * Writes bytes as a file's whole new contents through CreateFileW and WriteFile, and turns paths
 * into narrow text. The file is created or truncated, and FileHandle closes it on every return.
 * Windows errors become failures carrying system_error_text.
 */
#include "platform/file_system.hpp"

#include <windows.h>

#include <limits>

#include "platform/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace vn::platform {

namespace {

struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

base::Result<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each WriteFile takes at most half of DWORD's range, so a longer view, say 5 GiB, goes out in
    // several calls, and a short write loops on what remains.
    const DWORD chunk = bytes.size() > std::numeric_limits<DWORD>::max() / 2
                            ? std::numeric_limits<DWORD>::max() / 2
                            : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
      return base::fail(system_error_text(static_cast<int>(GetLastError())));
    if (written == 0) return base::fail("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

base::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const FileHandle file{CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return base::fail(system_error_text(static_cast<int>(GetLastError())));
  return write_all(file.handle, bytes);
}

std::string path_text(const std::filesystem::path& path) { return win32::from_wide(path.native()); }

}  // namespace vn::platform
