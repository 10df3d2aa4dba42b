#pragma once
// The start-up scripts the shell puts on every page before the page's own scripts: the global
// object window.__VN_SHELL__ (core, events, application queries, window and the plug-ins'
// members) and the plug-ins' own scripts (link routing, native alert/confirm).

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

// The name of the script message handler the page posts its messages to.
inline constexpr const char* kMessageHandler = "vnShell";

// How deep the arguments of a page message may nest (arrays and objects); the page-side script
// refuses deeper ones before sending, the bridge refuses them again on arrival.
inline constexpr std::size_t kArgsMaxDepth = 128;

// The global object's script. `constants` (serialised as JSON) holds portalUrl.
std::string global_object_script(const std::vector<Plugin>& plugins, const base::Json& constants);

// The plug-in's own start-up script, or an empty text when it has none.
std::string plugin_startup_script(Plugin plugin);

}  // namespace vn::shell::gtk
