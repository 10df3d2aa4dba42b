#pragma once
// The web view the window shows: a web context with the application's profile folder and the
// asset scheme, the start-up scripts of the shell and its plug-ins, the navigation policy that
// keeps the view on the application's own origin, and WebDriver automation when asked for.

#include <filesystem>
#include <vector>

#include <webkit2/webkit2.h>

#include "base/result.hpp"
#include "config/context.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

struct WebView {
  WebKitWebContext* context;
  WebKitUserContentManager* content;
  WebKitWebView* view;
};

// `context` outlives the view. With `automation`, WebKit's WebDriver may drive the view.
base::Result<WebView> create_web_view(const config::Context& context, const std::vector<Plugin>& plugins,
                                      bool automation);

// Where the shell keeps files: the web view's profile inside the application's data folder
// (platform::app_data_folder, which the SQL plug-in's databases use as well):
// <local app data>/varnok-phone/webview: local storage and the rest of the page's site data.
base::Result<std::filesystem::path> webview_profile_folder();

}  // namespace vn::shell::gtk
