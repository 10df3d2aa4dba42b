#pragma once
// The running application: the configuration, the web view and its window, the bridge, the
// page-side operations and the hand-over of page commands to the application's handler. Lives
// on the window thread for as long as the process runs.
// Holds as well the hop onto the window thread that all GTK and WebKit work goes through.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/gtk/bridge.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/shell_operations.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

class ShellApp final : public AppHandle {
 public:
  ShellApp(config::Context context, std::vector<Plugin> plugins, SetupHook setup, InvokeHandler handler,
           bool automation, CloseHook on_close = {});

  // Once the window loop runs: creates the window, runs the setup step, then lets page commands
  // through. A failure stops the process with code 101.
  void start();

  // Brings the window to the front (shown, not minimised, focused where the desktop allows).
  void present();

  void emit(const std::string& event, const Json& payload) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  [[noreturn]] void fail_setup(const std::string& error) override;
  void after_page_load(std::function<void()> fn) override;

 private:
  base::Result<void> create_main_window();
  void route(PageMessage& message);
  void dispatch(const std::string& label, const std::string& event, const Json& payload);

  config::Context context_;
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  InvokeHandler handler_;
  bool automation_;
  CloseHook on_close_;
  std::optional<WebView> web_;
  std::shared_ptr<GtkShellWindow> window_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<ShellOperations> operations_;
  bool page_loaded_ = false;
  std::vector<std::function<void()>> after_load_;
};

// Hops onto the GTK main (window) thread. Everything that touches GTK or WebKit goes through here
// when it may be called from a runtime worker.

// Runs fn on the main thread: at once when called there, else queued to the main loop.
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread and waits for it to finish.
void run_on_main(const std::function<void()>& fn);

}  // namespace vn::shell::gtk
