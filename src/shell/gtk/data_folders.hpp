#pragma once
// Where the shell keeps files: the web view's profile inside the application's data folder
// (platform::app_data_folder, which the SQL plug-in's databases use as well).

#include <filesystem>

#include "base/result.hpp"

namespace vn::shell::gtk {

// <local app data>/varnok-phone/webview: local storage and the rest of the page's site data.
base::Result<std::filesystem::path> webview_profile_folder();

}  // namespace vn::shell::gtk
