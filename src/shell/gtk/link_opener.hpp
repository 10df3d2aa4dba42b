#pragma once
// The link opener's native open: hands an http(s), mailto or tel address to the system's handler.
// The scheme is checked here again, so a page can never make it run a program or open a path.

#include <string>

#include "base/result.hpp"

namespace vn::shell::gtk {

// True for an address this opener may hand on.
bool openable_link(const std::string& uri);

base::Result<void> open_link(const std::string& uri);

}  // namespace vn::shell::gtk
