// Local application data is $XDG_DATA_HOME, else ~/.local/share; a relative value counts as
// unset, as the base-directory rules say.

#include "platform/known_folders.hpp"

#include <cstdlib>

namespace vn::platform {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
  if (auto data_home = absolute_env("XDG_DATA_HOME")) return data_home;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::filesystem::path temp_folder() { return absolute_env("TMPDIR").value_or("/tmp"); }

}  // namespace vn::platform
