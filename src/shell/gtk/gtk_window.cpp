/*
 * Wraps one GtkWindow and its web view behind the Window interface, and builds that window from
 * its configuration. create_window stores the close hook on the GtkWindow as owned object data;
 * the delete-event and destroy handlers both lead to close_and_exit, which hides the window, runs
 * the hook and ends the process, and the view's close signal reaches it by destroying the window.
 * Setters hop to the main thread with run_on_main and wait for it; queries read GTK directly,
 * except always-on-top, which returns the atomic value last stored.
 */
#include "shell/gtk/gtk_window.hpp"

#include <cstdio>

#include <unistd.h>

#include "shell/gtk/shell_app.hpp"

namespace vn::shell::gtk {

namespace {

// The window leaves the screen at once; the close hook runs; then the process ends without
// destructors or exit handlers.
[[noreturn]] void close_and_exit(GtkWidget* window, const CloseHook& on_close) {
  // Hiding and flushing come first so the window is gone from the screen before the hook runs,
  // however long the hook takes.
  gtk_widget_hide(window);
  gdk_display_flush(gtk_widget_get_display(window));
  if (on_close) on_close();
  // _exit skips the stdio flush that exit would do, so every open C stream is flushed here by hand
  // first.
  std::fflush(nullptr);
  _exit(0);
}

// Key under which create_window stores the heap-held CloseHook; g_object_set_data_full deletes it
// when the window object is finalised.
constexpr const char* kCloseHookKey = "vn-close-hook";

[[noreturn]] void close_window(GtkWidget* window) {
  // Reads the hook that create_window attached; these handlers are connected only to windows made
  // there, so the data is present.
  close_and_exit(window, *static_cast<const CloseHook*>(g_object_get_data(G_OBJECT(window), kCloseHookKey)));
}

// Never returns, because close_window ends the process; GTK's default delete handling, which would
// destroy the window, never runs.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) { close_window(window); }

// Reached when the page's window.close() makes the view destroy the window, so that path also runs
// the hook and exits with code 0.
void on_destroy(GtkWidget* window, gpointer) { close_window(window); }

base::Json size_json(int width, int height) { return base::Json{{"width", width}, {"height", height}}; }

}  // namespace

GtkShellWindow::GtkShellWindow(std::string label, GtkWindow* window, WebKitWebView* view, bool always_on_top)
    : label_(std::move(label)), window_(window), view_(view), on_top_(always_on_top) {}

base::Result<void> GtkShellWindow::set_always_on_top(bool on) {
  // run_on_main waits for the call to finish, so capturing `on` by reference holds; on_top_ is
  // stored afterwards for is_always_on_top to read from any thread.
  run_on_main([&] { gtk_window_set_keep_above(window_, on); });
  on_top_ = on;
  return {};
}

base::Result<void> GtkShellWindow::set_inner_size(int width, int height) {
  // A zero or negative side is refused before any GTK call, leaving the window as it was.
  if (width <= 0 || height <= 0) return base::fail("window size must be positive");
  // With resizable FALSE no call changes the size; min = max hints keep the user from resizing.
  run_on_main([&] {
    gtk_window_set_resizable(window_, TRUE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // Resizing after the hints keeps the request inside min = max; set_inner_size(400, 300) asks
    // the view for 400×300 and pins the window's hints to the same pair.
    gtk_window_resize(window_, width, height);
  });
  return {};
}

base::Json GtkShellWindow::title() const {
  // A window with no title gives an empty string rather than null.
  const char* t = gtk_window_get_title(window_);
  return t ? base::Json(t) : base::Json("");
}

base::Json GtkShellWindow::inner_size() const {
  // The view's allocation is the page area only, without the frame that outer_size includes.
  return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(view_)),
                   gtk_widget_get_allocated_height(GTK_WIDGET(view_)));
}

base::Json GtkShellWindow::outer_size() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realised there is no GdkWindow, and the answer is 0×0.
  if (!gdk) return size_json(0, 0);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return size_json(frame.width, frame.height);
}

// GTK's integer scale factor, for example 1 on a standard display and 2 on a doubled one.
base::Json GtkShellWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

// The user can never resize the window: either resizable is off or min = max holds it.
base::Json GtkShellWindow::is_resizable() const { return false; }

// Answers from the cached flag, not from GTK: the constructor's value until set_always_on_top
// stores a new one.
base::Json GtkShellWindow::is_always_on_top() const { return on_top_.load(); }

base::Json GtkShellWindow::is_visible() const { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); }

base::Json GtkShellWindow::is_focused() const { return static_cast<bool>(gtk_window_is_active(window_)); }

base::Result<std::shared_ptr<GtkShellWindow>> create_window(const config::WindowConfig& config,
                                                            const config::IconPixels* icon, WebKitWebView* view,
                                                            CloseHook on_close) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return base::fail("unable to create the window " + config.label);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, config.title.c_str());
  // The size request goes to the view, so the configured width and height are the page area, not
  // the outer frame.
  gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_focus_on_map(window, config.focus);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (icon) {
    // Wraps the icon's RGBA bytes (8 bits per channel, rows of ICON_SIZE * 4 bytes) without
    // copying and with no destroy function, so the icon pixels must outlive the window's use of
    // them.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->data(), GDK_COLORSPACE_RGB, TRUE, 8, config::ICON_SIZE,
                                                 config::ICON_SIZE, config::ICON_SIZE * 4, nullptr, nullptr);
    if (!pixbuf) return base::fail("unable to create the window icon");
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The hook moves to the heap and is owned by the window object from here on.
  g_object_set_data_full(G_OBJECT(window), kCloseHookKey, new CloseHook(std::move(on_close)),
                         [](gpointer hook) { delete static_cast<CloseHook*>(hook); });
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  // The page's window.close() emits the view's close; destroying the window then fires destroy and
  // the exit path.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Maximised and fullscreen states are requested before showing, so the first map already uses
  // them.
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) gtk_widget_show_all(widget);
  // Presenting also raises and focuses the window, so it happens only when the window is both
  // shown and meant to take focus.
  if (config.visible && config.focus) gtk_window_present(window);
  // The wrapper keeps the raw window and view pointers without taking its own references.
  return std::make_shared<GtkShellWindow>(config.label, window, view, config.always_on_top);
}

}  // namespace vn::shell::gtk
