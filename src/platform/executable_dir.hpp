#pragma once
// The folder that holds the running executable.

#include <filesystem>
#include <optional>

namespace vn::platform {

// Nothing when the executable's path cannot be obtained or has no parent folder.
std::optional<std::filesystem::path> executable_dir();

}  // namespace vn::platform
