#pragma once
// Where the shell keeps files: the application's data folder under the user's local
// application-data folder, and the web view's profile inside it.

#include <filesystem>

#include "base/result.hpp"

namespace vn::shell::gtk {

// <local app data>/varnok-phone
base::Result<std::filesystem::path> app_data_folder();

// <local app data>/varnok-phone/webview: local storage and the rest of the page's site data.
base::Result<std::filesystem::path> webview_profile_folder();

}  // namespace vn::shell::gtk
