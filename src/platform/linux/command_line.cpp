/*
 * Rebuilds the process's arguments by splitting the kernel's NUL-separated /proc/self/cmdline.
 */
#include "platform/command_line.hpp"

#include <fstream>
#include <iterator>

namespace vn::platform {

std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    // Each argument, the last too, ends with a NUL, so it is pushed here; an unreadable file gives
    // an empty list.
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
