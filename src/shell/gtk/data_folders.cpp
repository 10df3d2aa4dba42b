#include "shell/gtk/data_folders.hpp"

#include <glib.h>

#include "config/context.hpp"

namespace vn::shell::gtk {

std::filesystem::path app_data_folder() {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(config::PACKAGE_NAME);
}

std::filesystem::path webview_profile_folder() { return app_data_folder() / "webview"; }

}  // namespace vn::shell::gtk
