#pragma once
// Folders the system names for the user.

#include <filesystem>
#include <optional>

namespace vn::platform {

// The user's local application-data folder; none when the system cannot give it.
std::optional<std::filesystem::path> local_app_data_folder();

// The folder for temporary files.
std::filesystem::path temp_folder();

}  // namespace vn::platform
