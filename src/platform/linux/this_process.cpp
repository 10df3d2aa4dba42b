/*
 * Reads the running process's own facts from /proc: the executable's folder through the
 * /proc/self/exe link, and the arguments from /proc/self/cmdline.
 */
#include "platform/this_process.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace vn::platform {

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path() || exe.parent_path() == exe) return std::nullopt;
  return exe.parent_path();
}

std::vector<std::string> command_line() {
  // A file that cannot be opened leaves raw empty, so the result is an empty list.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::string current;
  // Each NUL ends one argument, so "a\0\0b\0" gives "a", "" and "b"; bytes after the last NUL are
  // not added.
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  return args;
}

}  // namespace vn::platform
