#pragma once
// The process's own command line (the entry takes no arguments).

#include <string>
#include <vector>

namespace vn::platform {

std::vector<std::string> command_line();

}  // namespace vn::platform
