/*
 * Copies a text for the engine, refusing any text that holds a NUL byte.
 */
#include "engine/c_text.hpp"

namespace vn::engine {

base::Result<std::string> c_text(std::string_view text) {
  // Only the first NUL's index goes into the message; for "ab\0c" it is 2.
  if (const std::size_t at = text.find('\0'); at != std::string_view::npos) return base::fail(nul_byte_message(at));
  return std::string(text);
}

}  // namespace vn::engine
