#pragma once
// Files the application writes itself, and paths as text.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vn::platform {

// Creates the file, or empties it when present, and writes all of `bytes`: an interrupted write
// is repeated and a write that accepts nothing fails with "failed to write whole buffer". The
// file is open to other readers, writers and deleters meanwhile, and closed before this returns,
// also after a failure. Other failures give the system's error text.
base::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The path as UTF-8 text; what is no valid character becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vn::platform
