/*
 * Works out where the engine looks for media plug-ins and keeps its data, and makes sure the data
 * folder exists before the engine is started.
 */
#include "engine/engine_folders.hpp"

#include <system_error>

#include "base/settings.hpp"
#include "base/utf.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"

namespace vn::engine {

std::optional<std::string> media_plugin_folder(const std::optional<std::filesystem::path>& executable_dir) {
  if (!executable_dir || executable_dir->empty()) return std::nullopt;
  const std::string folder = (*executable_dir / "mediastreamer" / "plugins").native();
  // The lossy conversion changes any invalid UTF-8 sequence, so a mismatch means the path is not
  // valid UTF-8 and no folder is given.
  if (folder.find('\0') != std::string::npos || base::utf8_lossy(folder) != folder) return std::nullopt;
  return folder;
}

base::Result<std::filesystem::path> engine_data_folder() {
  // A non-empty setting wins outright, without checking or creating anything here.
  if (std::string seam = base::setting(base::Setting::engine_data_dir); !seam.empty()) return std::filesystem::path(seam);
  auto folder = platform::app_data_folder();
  if (!folder) return base::fail("No folder for the engine's data: " + folder.error());
  return *folder / "engine";
}

base::Result<std::string> prepare_engine_data_folder() {
  auto folder = engine_data_folder();
  if (!folder) return std::move(folder).take_error();
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    return base::fail("Could not create the engine's data folder " + folder->string() + ": " +
                      platform::system_error_text(ec.value()));
  }
  std::string text = folder->string();
  // "/x/engine" becomes "/x/engine/"; a path already ending in '/' is left as it is.
  if (text.back() != '/') text += '/';
  return text;
}

}  // namespace vn::engine
