#pragma once
// The custom scheme that serves the embedded page files: app://localhost/<path>. Registered as
// secure and CORS-enabled (module scripts need both), never as local. Requests never read the
// disk: every answer comes from the asset table.

#include <string_view>

#include <webkit2/webkit2.h>

#include "config/context.hpp"

namespace vn::shell::gtk {

inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kOrigin = "app://localhost";

// The address of a page of the application itself.
std::string page_address(std::string_view page);

// True for an address on the application's own origin.
bool is_own_origin(std::string_view uri);

// Registers the scheme on the web context; `context` outlives the web context.
void register_asset_scheme(WebKitWebContext* web_context, const config::Context& context);

}  // namespace vn::shell::gtk
