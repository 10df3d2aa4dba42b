/*
 * Finds the running executable's folder by reading the /proc/self/exe link; a read failure or a
 * path with no parent gives nothing.
 */
#include "platform/executable_dir.hpp"

#include <system_error>

namespace vn::platform {

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A root path is its own parent, so it is rejected as having no folder.
  if (ec || !exe.has_parent_path() || exe.parent_path() == exe) return std::nullopt;
  return exe.parent_path();
}

}  // namespace vn::platform
