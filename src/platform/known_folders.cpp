// The application's data folder, the same rule on every system.

#include "platform/known_folders.hpp"

namespace vn::platform {

base::Result<std::filesystem::path> app_data_folder_in(const std::optional<std::filesystem::path>& local_app_data) {
  if (!local_app_data || local_app_data->empty()) return base::fail("the user's local application-data folder is unknown");
  return *local_app_data / "varnok-phone";
}

base::Result<std::filesystem::path> app_data_folder() { return app_data_folder_in(local_app_data_folder()); }

}  // namespace vn::platform
