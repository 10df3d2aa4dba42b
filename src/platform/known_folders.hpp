#pragma once
// Folders the system names for the user.

#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace vn::platform {

// The user's local application-data folder; none when the system cannot give it.
std::optional<std::filesystem::path> local_app_data_folder();

// The application's data folder: "varnok-phone" in `local_app_data`. With no local
// application-data folder it fails with "the user's local application-data folder is unknown";
// the caller ends the start-up then, and never falls back to another folder. Nothing is created.
base::Result<std::filesystem::path> app_data_folder_in(const std::optional<std::filesystem::path>& local_app_data);

// The application's data folder of this user: the one place every part that keeps files (the
// engine, the call history, the web view's profile) finds its folder.
base::Result<std::filesystem::path> app_data_folder();

// The folder for temporary files.
std::filesystem::path temp_folder();

}  // namespace vn::platform
