#include "platform/executable_dir.hpp"

#include <string>

#include <windows.h>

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

}  // namespace vn::platform
