// The anchor of the window benchmarks: a bare WebKitGTK window, none of the application's code.
// One 380 x 680 window, a web view with the application's rendering policy (hardware acceleration
// never), and one script message handler with reply that answers every message at once with the
// JSON text "null". The page gets `__VN_SHELL__.core.invoke(cmd, args)` over that handler, the
// same shape the application's bridge has, so one page script times both.
//
//   bare_webview_bench [--page static|pulse|stepped] [--automation]
//
// static   a green dot on a dark page, nothing moving (the default)
// pulse    the same dot pulsing with an endless CSS animation (opacity, 2 s, ease-in-out)
// stepped  the same pulse set from a timer twice a second (the application's step rate) at whole
//          steps of the clock, as an inline style: no CSS animation running
// With --automation WebKitWebDriver drives the window (its "create-web-view" gets this view).

#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kHandler = "bare";

constexpr const char* kBridge = R"JS((() => {
  const channel = window.webkit.messageHandlers.bare;
  const invoke = (cmd, args = {}) => channel.postMessage({ cmd, args }).then((text) => JSON.parse(text));
  window.__VN_SHELL__ = { core: { invoke } };
})();)JS";

constexpr const char* kHead = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>bare</title>
<style>
  html, body { margin: 0; width: 380px; height: 680px; background: #05060a; overflow: hidden; }
  .dot { position: absolute; left: 180px; top: 40px; width: 6px; height: 6px; border-radius: 50%;
         background: #34d399; box-shadow: 0 0 8px #34d399; }
  .pulse { animation: pulse 2s ease-in-out infinite; }
  @keyframes pulse { 0%, 100% { opacity: 1; } 50% { opacity: 0.35; } }
</style></head><body>)HTML";

std::string page(const std::string& kind) {
  std::string html = kHead;
  if (kind == "pulse") return html + R"(<div class="dot pulse"></div></body></html>)";
  html += R"(<div class="dot" id="dot"></div>)";
  if (kind == "stepped") {
    html += R"(<script>
      const dot = document.getElementById('dot');
      const step = () => {
        const phase = (Math.round(performance.now() / 500) * 500 % 2000) / 2000;
        dot.style.opacity = (0.35 + 0.65 * (0.5 + 0.5 * Math.cos(2 * Math.PI * phase))).toFixed(3);
      };
      setInterval(step, 500);
    </script>)";
  }
  return html + "</body></html>";
}

gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The page is served from a scheme of its own, as the application serves its assets, so that it
// has a navigation entry (DOMContentLoaded) like any loaded document.
void serve_page(WebKitURISchemeRequest* request, gpointer kind) {
  const std::string html = page(*static_cast<std::string*>(kind));
  GInputStream* body = g_memory_input_stream_new_from_data(g_strdup(html.c_str()), static_cast<gssize>(html.size()), g_free);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(html.size()), "text/html");
  g_object_unref(body);
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = "static";
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) kind = argv[++i];
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", serve_page, &kind, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message_with_reply), nullptr);
  WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
  gtk_widget_set_size_request(GTK_WIDGET(view), 380, 680);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(view, "bare://page/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
