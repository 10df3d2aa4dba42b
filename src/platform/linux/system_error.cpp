/*
 * Turns an error code into the system's message followed by the number.
 */
#include "platform/system_error.hpp"

#include <cstring>

namespace vn::platform {

std::string system_error_text(int code) {
  char buf[256];
  // This strerror_r returns a pointer that may be a static string rather than buf, so msg is used
  // and buf is not.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vn::platform
