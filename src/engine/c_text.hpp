#pragma once
// Texts handed to the engine must be NUL-terminated, so a text holding a NUL byte cannot be.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/nul_byte.hpp"
#include "base/result.hpp"

namespace vn::engine {

using base::nul_byte_message;

// A NUL-terminated copy (use c_str()), or the NUL-byte message for the first NUL byte.
base::Result<std::string> c_text(std::string_view text);

}  // namespace vn::engine
