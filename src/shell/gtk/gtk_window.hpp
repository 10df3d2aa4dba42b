#pragma once
// The live window: a GtkWindow holding the web view. Created from the configuration with a
// fixed page area the user cannot resize; the application's own commands may still change its
// size and its always-on-top state.

#include <atomic>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "base/result.hpp"
#include "config/context.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(std::string label, GtkWindow* window, WebKitWebView* view, bool always_on_top);

  std::string label() const override { return label_; }
  base::Result<void> set_always_on_top(bool on) override;
  base::Result<void> set_inner_size(int width, int height) override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // The page-side window queries; main thread only.
  base::Json title() const;
  base::Json inner_size() const;
  base::Json outer_size() const;
  base::Json scale_factor() const;
  base::Json is_resizable() const;
  base::Json is_always_on_top() const;
  base::Json is_visible() const;
  base::Json is_focused() const;

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::atomic<bool> on_top_;
};

// Creates the window from its configuration around `view`, centred, with the icon, and shows it.
// Closing it (by the user, or by the page's window.close()) takes it off the screen, runs
// `on_close` when given, and ends the process with code 0.
base::Result<std::shared_ptr<GtkShellWindow>> create_window(const config::WindowConfig& config,
                                                            const config::IconPixels* icon, WebKitWebView* view,
                                                            CloseHook on_close = {});

}  // namespace vn::shell::gtk
