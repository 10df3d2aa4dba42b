#pragma once
// The trust anchor the engine checks the SIP server's certificate against.

#include <string_view>

namespace vn::engine {

// ISRG Root X1, one PEM certificate ending with a line feed.
extern const std::string_view ROOT_CA_PEM;

}  // namespace vn::engine
