#pragma once
// The system's wall clock at its finest resolution.

#include <cstdint>

namespace vn::platform {

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
inline constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

// The current time as ticks of 100 ns since 1601 (0 for a clock set before 1601).
std::uint64_t system_time_ticks();

}  // namespace vn::platform
