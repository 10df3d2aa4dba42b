#include "shell/gtk/data_folders.hpp"

#include "config/context.hpp"
#include "platform/known_folders.hpp"

namespace vn::shell::gtk {

base::Result<std::filesystem::path> app_data_folder() {
  auto base = platform::local_app_data_folder();
  if (!base) return base::fail("the user's local application-data folder is unknown");
  return *base / std::string(config::PACKAGE_NAME);
}

base::Result<std::filesystem::path> webview_profile_folder() {
  auto folder = app_data_folder();
  if (!folder) return folder;
  return *folder / "webview";
}

}  // namespace vn::shell::gtk
