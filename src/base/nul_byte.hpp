#pragma once
// A text that holds a NUL byte cannot become a NUL-terminated one (the engine's arguments, the
// credential record's user name) without being cut: it is refused with this message.

#include <cstddef>
#include <string>

namespace vn::base {

// The rejection for a NUL byte at the given zero-based byte position.
inline std::string nul_byte_message(std::size_t position) {
  return "NUL byte found in the provided data at position " + std::to_string(position);
}

}  // namespace vn::base
