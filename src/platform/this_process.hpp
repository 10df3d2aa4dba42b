#pragma once
// The running process's own facts: the folder that holds its executable and its command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vn::platform {

// The folder that holds the running executable; nothing when the executable's path cannot be
// obtained or has no parent folder.
std::optional<std::filesystem::path> executable_dir();

// The process's own command line (the entry takes no arguments).
std::vector<std::string> command_line();

}  // namespace vn::platform
