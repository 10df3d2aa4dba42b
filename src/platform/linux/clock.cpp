/*
 * Reads the real-time clock as 100 ns ticks since 1601.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace vn::platform {

std::uint64_t system_time_ticks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // E.g. 2 s and 350 ns give 20,000,003 ticks; nanoseconds below a whole 100 are dropped.
  const std::int64_t since_epoch = static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
  const std::int64_t ticks = since_epoch + static_cast<std::int64_t>(kUnixEpochTicks);
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

}  // namespace vn::platform
