/*
 * Runs the shell's single window on the GTK main loop and turns page messages into work.
 * `Builder::run` keeps to one instance per session, then queues `ShellApp::start` on the loop.
 * `start` builds the web view, window, operations and bridge, runs the setup hook, and opens the
 * bridge last. `route` sends "plugin:" messages to the shell operations and every other message to
 * the application's handler. Events go out through `dispatch`, which uses `post_to_main`, and work
 * waits in `after_load_` until the first load ends.
 */
#include "shell/gtk/shell_app.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "base/clipped_text.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

namespace {

// Flushes every stream by hand, because `_exit` ends the process without running atexit handlers
// or flushing stdio buffers.
[[noreturn]] void stop_setup(const std::string& text) {
  std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
  std::fflush(nullptr);
  _exit(101);
}

// Picks the first configured window whose label is "main", or null when there is none.
const config::WindowConfig* main_window_config(const config::Context& context) {
  for (const auto& w : context.windows)
    if (w.label == "main") return &w;
  return nullptr;
}

}  // namespace

ShellApp::ShellApp(config::Context context, std::vector<Plugin> plugins, SetupHook setup, InvokeHandler handler,
                   bool automation, CloseHook on_close)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      handler_(std::move(handler)),
      automation_(automation),
      on_close_(std::move(on_close)) {}

// The order matters: the window embeds the web view, the operations need the window, and the load
// handler is connected before the load starts so the first finish can't be missed.
base::Result<void> ShellApp::create_main_window() {
  const config::WindowConfig* config = main_window_config(context_);
  if (!config) return base::fail("the configuration has no window main");
  auto web = create_web_view(context_, plugins_, automation_);
  if (!web) return std::move(web).take_error();
  web_ = *web;
  auto window = create_window(*config, context_.window_icon, web_->view, on_close_);
  if (!window) return std::move(window).take_error();
  window_ = std::move(*window);
  operations_ = std::make_unique<ShellOperations>(
      context_, plugins_, window_,
      [this](const std::string& label, const std::string& event, const Json& payload) {
        dispatch(label, event, payload);
      });
  bridge_ = std::make_unique<Bridge>(web_->content, [this](PageMessage& m) { route(m); });
  // The first load's end, successful or not, releases the work waiting for it.
  g_signal_connect(web_->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* app = static_cast<ShellApp*>(self);
                     // Only the first finished load drains the queue. Later loads and navigations
                     // leave `page_loaded_` set, so `after_page_load` then runs work at once.
                     if (event != WEBKIT_LOAD_FINISHED || app->page_loaded_) return;
                     app->page_loaded_ = true;
                     // The queue is swapped out for an empty one before running, so each queued
                     // function runs exactly once.
                     for (auto& fn : std::exchange(app->after_load_, {})) fn();
                   }),
                   this);
  webkit_web_view_load_uri(web_->view, page_address(config->page).c_str());
  return {};
}

void ShellApp::start() {
  // The bridge stays closed until setup has succeeded or the process has ended, so no page command
  // reaches the handler before setup is done.
  if (auto created = create_main_window(); !created) stop_setup(created.error());
  if (setup_) {
    base::Result<void> done;
    try {
      done = setup_(*this);
    } catch (const std::exception& e) {
      // An exception from the hook counts as a failed result, so both paths end in `stop_setup`
      // with code 101.
      done = base::fail(e.what());
    }
    if (!done) stop_setup("error encountered during setup hook: " + done.error());
  }
  bridge_->open();
}

void ShellApp::present() {
  if (window_) gtk_window_present(window_->gtk_window());
}

void ShellApp::route(PageMessage& message) {
  // For example, "plugin:sql|select" arrives at the operations as "sql|select".
  if (message.name.starts_with(kOperationPrefix)) {
    operations_->run(message.name.substr(kOperationPrefix.size()), message.args, std::move(message.answer));
    return;
  }
  // The application's own commands are not subject to the permission check.
  Invoke invoke{message.name, std::move(message.args), window_, std::move(message.answer)};
  bool known = false;
  try {
    // With no handler, or a handler that returns false, the command counts as unknown and is
    // rejected below.
    known = handler_ && handler_(invoke);
  } catch (const std::exception& e) {
    invoke.answer.reject(std::string(e.what()));
    return;
  }
  if (!known) invoke.answer.reject("Command " + base::clipped(invoke.name) + " not found");
}

void ShellApp::emit(const std::string& event, const Json& payload) { dispatch("", event, payload); }

void ShellApp::dispatch(const std::string& label, const std::string& event, const Json& payload) {
  // There is one window. A non-empty label that doesn't match it drops the event silently, and an
  // empty label means every window.
  if (!window_ || (!label.empty() && label != window_->label())) return;
  // The name and payload reach the page as call arguments, never as script text.
  std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  post_to_main([view = web_->view, event, json = std::move(json)] {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", json.c_str());
    webkit_web_view_call_async_javascript_function(
        view, "if (window.__VN_SHELL__) window.__VN_SHELL__.__dispatch(name, JSON.parse(payload));", -1,
        g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void ShellApp::after_page_load(std::function<void()> fn) {
  if (page_loaded_)
    fn();
  else
    after_load_.push_back(std::move(fn));
}

void ShellApp::fail_setup(const std::string& error) {
  stop_setup("error encountered during setup hook: " + error);
}

// Only the main window's label gives a result; every other label gives null.
std::shared_ptr<Window> ShellApp::window(std::string_view label) {
  if (window_ && label == window_->label()) return window_;
  return nullptr;
}


namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Returning G_SOURCE_REMOVE makes the source fire once; GLib then calls `destroy_fn` to free the
  // function.
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Ownership is held only while a loop runs the default context. Before `gtk_main` starts, even the
// main thread is not the owner, so work posted then is queued.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  GSource* source = g_idle_source_new();
  // Raised from the idle default so queued work runs along with ordinary events, not only when the
  // loop has nothing else to do.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
  g_source_attach(source, g_main_context_default());
  // The attached context keeps its own reference to the source, so this one can be dropped at
  // once.
  g_source_unref(source);
}

void run_on_main(const std::function<void()>& fn) {
  // Running directly on the main thread also avoids a deadlock: waiting there would block the loop
  // that has to run the queued function.
  if (on_main_thread()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Capturing `fn` by reference is fine only because this thread waits below until it has run.
  post_to_main([&fn, done] {
    fn();
    done->set_value();
  });
  finished.wait();
}

}  // namespace vn::shell::gtk

namespace vn::shell {

namespace {
// One application per user session: the first process to start owns the application's name on
// the session bus. A later one asks it to come to the front and reports true; it must then end
// without building anything. Without a session bus there is no one to ask, and the process runs.
bool handed_to_running_instance(GApplication* unique) {
  // Null when GLib refused the identifier as an application id; the process then runs without the
  // single-instance check.
  if (unique == nullptr) return false;
  GError* error = nullptr;
  if (!g_application_register(unique, nullptr, &error)) {
    g_clear_error(&error);
    return false;
  }
  if (!g_application_get_is_remote(unique)) return false;
  g_application_activate(unique);
  // Flushes the bus so the activation leaves before this process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(unique)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}
}  // namespace

base::Result<void> Builder::run(config::Context context, const std::vector<std::string>& argv) {
  // Without a display nothing can be built, so this fails before touching the bus.
  if (!gtk_init_check(nullptr, nullptr)) return base::fail("failed to initialise GTK: cannot open the display");
  // Lives as long as the process, holding the name on the bus.
  GApplication* unique = g_application_new(context.package.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (handed_to_running_instance(unique)) return {};
  const bool automation = std::find(argv.begin(), argv.end(), "--automation") != argv.end();
  // `app` lives on this stack frame for the whole of `gtk_main`, which is why raw pointers to it
  // can be given to the loop callbacks.
  gtk::ShellApp app(std::move(context), plugins_, std::move(setup_), std::move(handler_), automation,
                    std::move(close_));
  // Window creation and the setup step run once the loop is up, before it delivers anything else.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) {
        static_cast<gtk::ShellApp*>(data)->start();
        return G_SOURCE_REMOVE;
      },
      &app, nullptr);
  // A later start of the application brings this one's window to the front.
  if (unique != nullptr) g_signal_connect(unique, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     static_cast<gtk::ShellApp*>(data)->present();
                   }),
                   &app);
  // Returns only when the main loop is quit.
  gtk_main();
  return {};
}

}  // namespace vn::shell
