#pragma once
// The check of page-side shell and plug-in operations against the configuration's grant. The
// application's own commands never pass through here.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/context.hpp"

namespace vn::shell {

// Allows an operation ("module:operation") only for a window named in the grant, a page of the
// application's own origin, and an operation the grant lists.
base::Result<void> check_permission(const config::Context& context, std::string_view window_label,
                                    bool own_origin, std::string_view operation);

}  // namespace vn::shell
