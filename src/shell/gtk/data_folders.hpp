#pragma once
// Where the shell keeps files: the application's data folder under the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share) and the web view's profile inside it.

#include <filesystem>

namespace vn::shell::gtk {

// <user data>/varnok-phone
std::filesystem::path app_data_folder();

// <user data>/varnok-phone/webview: local storage and the rest of the page's site data.
std::filesystem::path webview_profile_folder();

}  // namespace vn::shell::gtk
