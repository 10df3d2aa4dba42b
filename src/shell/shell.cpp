/*
 * Implements check_permission as plain lookups in the configuration's granted windows and granted
 * operations.
 */
#include "shell/shell.hpp"

#include <algorithm>

#include "base/clipped_text.hpp"

namespace vn::shell {

base::Result<void> check_permission(const config::Context& context, std::string_view window_label,
                                    bool own_origin, std::string_view operation) {
  const bool window_granted = std::find(context.permission_windows.begin(), context.permission_windows.end(),
                                        window_label) != context.permission_windows.end();
  const bool op_granted =
      std::find(context.permissions.begin(), context.permissions.end(), operation) != context.permissions.end();
  // All three must hold; the error text is the same whichever failed, with the operation clipped,
  // so it never tells which check refused.
  if (window_granted && own_origin && op_granted) return {};
  return base::fail(base::clipped(operation) + " not allowed. Permissions associated with this command: none granted");
}

}  // namespace vn::shell
