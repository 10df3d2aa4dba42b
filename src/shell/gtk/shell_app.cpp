#include "shell/gtk/shell_app.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include <unistd.h>

#include "base/clipped_text.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/main_thread.hpp"

namespace vn::shell::gtk {

namespace {

[[noreturn]] void stop_setup(const std::string& text) {
  std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
  std::fflush(nullptr);
  _exit(101);
}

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
                     if (event != WEBKIT_LOAD_FINISHED || app->page_loaded_) return;
                     app->page_loaded_ = true;
                     for (auto& fn : std::exchange(app->after_load_, {})) fn();
                   }),
                   this);
  webkit_web_view_load_uri(web_->view, page_address(config->page).c_str());
  return {};
}

void ShellApp::start() {
  if (auto created = create_main_window(); !created) stop_setup(created.error());
  if (setup_) {
    base::Result<void> done;
    try {
      done = setup_(*this);
    } catch (const std::exception& e) {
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
  if (message.name.starts_with(kOperationPrefix)) {
    operations_->run(message.name.substr(kOperationPrefix.size()), message.args, std::move(message.answer));
    return;
  }
  // The application's own commands are not subject to the permission check.
  Invoke invoke{message.name, std::move(message.args), window_, std::move(message.answer)};
  bool known = false;
  try {
    known = handler_ && handler_(invoke);
  } catch (const std::exception& e) {
    invoke.answer.reject(std::string(e.what()));
    return;
  }
  if (!known) invoke.answer.reject("Command " + base::clipped(invoke.name) + " not found");
}

void ShellApp::emit(const std::string& event, const Json& payload) { dispatch("", event, payload); }

void ShellApp::dispatch(const std::string& label, const std::string& event, const Json& payload) {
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

std::shared_ptr<Window> ShellApp::window(std::string_view label) {
  if (window_ && label == window_->label()) return window_;
  return nullptr;
}

}  // namespace vn::shell::gtk
