#pragma once
// Percent-encoding of a value for a URL query.

#include <string>
#include <string_view>

namespace vn::base {

// Each byte outside A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hexadecimal).
std::string percent_encoded(std::string_view text);

}  // namespace vn::base
