/*
 * Builds the page's web view: create_web_view sets up a web context over the profile folder from
 * webview_profile_folder, registers the asset scheme, injects the shell's and plug-ins' start-up
 * scripts, applies locked-down settings and an autoplay policy, and connects the navigation, crash
 * and automation handlers. The functions in the unnamed namespace are reached only as signal
 * callbacks connected there.
 */
#include "shell/gtk/web_view.hpp"

#include <string>

#include <spdlog/spdlog.h>

#include "base/settings.hpp"
#include "platform/known_folders.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/page_scripts.hpp"

namespace vn::shell::gtk {

namespace {

// Adds a script that runs in the top frame before the page's own scripts; an empty source adds
// nothing. The manager keeps its own reference, so the local one is dropped right away.
void add_script(WebKitUserContentManager* content, const std::string& source) {
  if (source.empty()) return;
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Navigations stay on the application's own origin; new windows are never opened (links with
// target "_blank" go to the system's handler through the link routing script).
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Response decisions return FALSE, leaving them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a plain navigation to the application's own origin goes through; new-window actions,
  // navigations elsewhere and requests without a URI are ignored, and TRUE tells WebKit the
  // decision is made.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_origin(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Reasons not listed here fall through to "ended".
const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  return "ended";
}

// A page whose process has died leaves an empty window: load it again, and it boots as at start.
void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  spdlog::error("the page's web process {}; loading the page again", termination_text(reason));
  webkit_web_view_reload(view);
}

// Answers a session's request for a view with the existing one, so a WebDriver session drives the
// window's own view instead of a new one.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// Gives the session the application's name and version, then routes its view requests to the view
// passed as user data.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::PRODUCT_NAME).c_str());
  webkit_application_info_set_version(info, 1, 2, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

}  // namespace

base::Result<WebView> create_web_view(const config::Context& context, const std::vector<Plugin>& plugins,
                                      bool automation) {
  // A missing data folder ends creation before any WebKit object exists.
  auto profile = webview_profile_folder();
  if (!profile) return std::move(profile).take_error();
  const std::string data = profile->string();
  const std::string cache = (*profile / "cache").string();
  // Site data goes into the profile folder and the cache into its "cache" subfolder; the context
  // keeps its own reference to the manager, so this one is released.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(web_context, context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered in the default script world, so page messages to kMessageHandler can be answered
  // with a reply.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  // Constants handed to the global object script; portalUrl is the billing host setting wrapped as
  // an https URL ending in a slash.
  const base::Json constants = {
      {"portalUrl", "https://" + base::setting(base::Setting::billing_host) + "/"},
  };
  // Without the global object no start-up script is added at all, the plug-ins' included.
  if (context.global_object_exposed) {
    add_script(content, global_object_script(plugins, constants));
    for (Plugin p : plugins) add_script(content, plugin_startup_script(p));
  }

  // Developer tools, script-opened windows, file URL access and hardware acceleration are all off.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  // The page's tones must sound before the user has clicked anything: a call that comes in after a
  // start with the saved account rings at once. Without this the web view keeps the page's audio
  // context suspended until the first click on a key, and every tone made meanwhile stays in it.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, "settings", settings,
                                            "website-policies", policies,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  // The view holds its own references to policies and settings, so both are released here, before
  // the null check.
  g_object_unref(policies);
  g_object_unref(settings);
  if (!view) return base::fail("unable to create the web view");
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), nullptr);

  // Automation is switched on for the context only when asked, and the started handler gets the
  // view so every session reuses it.
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(automation_started), view);
  }
  return WebView{web_context, content, view};
}


// Passes the data folder's error on unchanged; otherwise appends "webview" to the folder.
base::Result<std::filesystem::path> webview_profile_folder() {
  auto folder = platform::app_data_folder();
  if (!folder) return folder;
  return *folder / "webview";
}

}  // namespace vn::shell::gtk
