#pragma once

#include <string>

namespace vn::engine {

// One character as UTF-8; a value that is no Unicode scalar becomes U+FFFD.
std::string to_utf8(char32_t c);

}  // namespace vn::engine
