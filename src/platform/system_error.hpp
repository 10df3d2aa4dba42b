#pragma once
// The operating system's text for an error code: its message, " (os error ", the code, ")".

#include <string>

namespace vn::platform {

std::string system_error_text(int code);

}  // namespace vn::platform
