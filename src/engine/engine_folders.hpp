#pragma once
// The folders the engine is pointed at before it starts.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace vn::engine {

// The media plug-in folder "mediastreamer/plugins" inside the executable's folder, as a UTF-8
// text; nothing when there is no folder, or its path is not valid UTF-8 or holds a NUL byte.
std::optional<std::string> media_plugin_folder(const std::optional<std::filesystem::path>& executable_dir);

// The engine's data folder: the engine_data_dir setting when set, else "varnok-phone/engine" in
// the user's local data folder.
base::Result<std::filesystem::path> engine_data_folder();

// Creates the data folder when missing; the engine does not start without one. The text ends
// with a separator, as the engine expects of a folder.
base::Result<std::string> prepare_engine_data_folder();

}  // namespace vn::engine
