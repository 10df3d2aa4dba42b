/*
 * Gives the web view's profile folder, "webview" inside the application data folder, passing on
 * that folder's failure unchanged.
 */
#include "shell/gtk/data_folders.hpp"

#include "platform/known_folders.hpp"

namespace vn::shell::gtk {

base::Result<std::filesystem::path> webview_profile_folder() {
  auto folder = platform::app_data_folder();
  if (!folder) return folder;
  return *folder / "webview";
}

}  // namespace vn::shell::gtk
