#include "platform/clock.hpp"

#include <windows.h>

namespace vn::platform {

// A FILETIME already counts 100-ns intervals since 1601 (UTC).
std::uint64_t system_time_ticks() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace vn::platform
