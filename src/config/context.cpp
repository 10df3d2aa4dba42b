/*
 * Builds the fixed application Context with MAIN_WINDOW as its only window. The granted operations
 * apply to the window "main" only. The plug-in settings carry the deep-link scheme and an update
 * endpoint and key that are read from settings when the Context is built. html_csp rewrites a
 * policy into one page's header: it adds the global script hashes and that page's own hashes to
 * script-src.
 */
#include "config/context.hpp"

#include "base/settings.hpp"

namespace vn::config {

// A fixed 380 by 680 window that is centred, cannot be resized and is visible and focused at
// start.
const WindowConfig MAIN_WINDOW{
    .label = "main",
    .page = "index.html",
    .title = std::string(PRODUCT_NAME),
    .width = 380,
    .height = 680,
    .center = true,
    .resizable = false,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .decorations = true,
    .visible = true,
    .focus = true,
    .fullscreen = false,
    .maximized = false,
    .transparent = false,
    .always_on_top = false,
    .skip_taskbar = false,
};

namespace {

// The page-side operations of this shell that the window "main" is granted. Everything else
// the shell offers (changing a window, running a program, SQL execute, deep-link
// registration) stays refused.
std::vector<std::string> granted_operations() {
  return {
      // application queries
      "app:version", "app:name", "app:identifier", "app:shell_version",
      // events
      "event:listen", "event:unlisten", "event:emit", "event:emit_to",
      // window queries
      "window:title", "window:inner_size", "window:outer_size", "window:is_resizable",
      "window:is_always_on_top", "window:is_visible", "window:is_focused", "window:scale_factor",
      // link opener
      "shell:open",
      // dialogs
      "dialog:message",
      // deep links
      "deep-link:get_current",
      // SQL
      "sql:load", "sql:select", "sql:close",
  };
}

// The host and token are read on every call, so environment overrides apply. An empty token leaves
// "token=" with nothing after it.
std::string manifest_url() {
  return "https://" + base::setting(base::Setting::update_host) +
         "/varnok/varnok-phone/raw/branch/master/update.json?token=" +
         base::setting(base::Setting::update_token);
}

}  // namespace

Context generated_context(AssetSet assets) {
  // ordered_json keeps "deep-link" ahead of "updater" and each key in its written order when
  // serialised.
  nlohmann::ordered_json plugins = {
      {"deep-link", {{"schemes", {"varnok"}}}},
      {"updater",
       {{"active", true},
        {"endpoints", {manifest_url()}},
        {"pubkey", base::setting(base::Setting::update_pubkey)}}},
  };
  // author and description are left empty. permission_windows limits the grant in permissions to
  // the window "main".
  return Context{
      .package = {std::string(PRODUCT_NAME), std::string(APP_VERSION), std::string(APP_IDENTIFIER),
                  std::string(PACKAGE_NAME), "", ""},
      .windows = {MAIN_WINDOW},
      .csp = std::string(PAGE_CSP),
      .global_object_exposed = true,
      .permissions = granted_operations(),
      .permission_windows = {"main"},
      .plugin_settings = std::move(plugins),
      .icon_list = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"},
      .window_icon = &default_window_icon(),
      .assets = assets,
  };
}

// Splits the policy on ';', trims spaces at both ends, drops empty directives and joins the rest
// with "; ". Only directives that start with script-src are changed.
std::string html_csp(const std::string& csp, const AssetSet& assets, std::string_view page) {
  std::string out;
  std::string_view rest = csp;
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    std::string_view directive = rest.substr(0, semi);
    // The last directive may have no trailing ';', and then rest becomes empty and the loop ends.
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    while (!directive.empty() && directive.back() == ' ') directive.remove_suffix(1);
    if (directive.empty()) continue;
    std::string d(directive);
    if (directive.starts_with("script-src")) {
      // Position 10 is just after "script-src", so "script-src 'unsafe-inline'" becomes
      // "script-src 'self' 'unsafe-inline'". PAGE_CSP already holds 'self', so with it nothing is
      // inserted.
      if (d.find("'self'") == std::string::npos) d.insert(10, " 'self'");
      // The global script hashes come first, then the hashes of the page whose name matches page
      // exactly, such as "/index.html".
      for (auto h : assets.script_hashes) d.append(" ").append(h);
      for (const auto& p : assets.page_hashes)
        if (p.page == page)
          for (auto h : p.hashes) d.append(" ").append(h);
    }
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace vn::config
