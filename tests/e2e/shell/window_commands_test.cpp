// The live window's size and always-on-top changes (what the application's window commands call),
// on a real GTK window under an X server with a window manager.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "config/context.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/web_view.hpp"

namespace vn::shell::gtk {
namespace {

// Unlike a single iteration, each round drains every pending event before sleeping 10 ms, and the
// deadline is checked only between rounds.
template <class Pred>
bool wait_until(Pred pred, std::chrono::seconds timeout = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs command through the shell and collects its standard output. A command that cannot be
// started gives an empty text, and the exit status is ignored.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

// The window's property as xprop shows it; the window is found by its title.
std::string xprop(const char* property) {
  // The anchored name picks visible windows titled exactly Varnok Phone, and head keeps the first
  // id; its trailing newline is cut before it goes into the xprop command.
  const std::string id = output_of("xdotool search --onlyvisible --name '^Varnok Phone$' | head -n1");
  if (id.empty()) return {};
  return output_of("xprop -id " + id.substr(0, id.find('\n')) + " " + property);
}

class WindowCommands : public ::testing::Test {
 protected:
  // The window is built once for the whole suite, so each test sees the state the previous one
  // left. The tests that change size or stacking end their loops back at 380x680 and off.
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
    // The test thread is the window thread, as in the application.
    g_main_context_acquire(g_main_context_default());
    context_ = new config::Context(config::generated_context(config::embedded_assets()));
    auto web = create_web_view(*context_, {}, false);
    ASSERT_TRUE(web.ok()) << web.error();
    auto window = create_window(config::MAIN_WINDOW, context_->window_icon, web->view);
    ASSERT_TRUE(window.ok()) << window.error();
    // Context and window stay on the heap with no suite teardown, so they live until the process
    // ends.
    window_ = new std::shared_ptr<GtkShellWindow>(*window);
  }

  GtkShellWindow& w() { return **window_; }

  // Both the GDK window and the web view's allocation must match, so a window that has resized
  // before its content is laid out does not pass yet.
  bool page_area_is(int width, int height) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w().gtk_window()));
    return gdk && gdk_window_get_width(gdk) == width && gdk_window_get_height(gdk) == height &&
           gtk_widget_get_allocated_width(GTK_WIDGET(w().view())) == width &&
           gtk_widget_get_allocated_height(GTK_WIDGET(w().view())) == height;
  }

  static config::Context* context_;
  static std::shared_ptr<GtkShellWindow>* window_;
};

config::Context* WindowCommands::context_ = nullptr;
std::shared_ptr<GtkShellWindow>* WindowCommands::window_ = nullptr;

TEST_F(WindowCommands, OpensAtTheConfiguredFixedSize) {
  EXPECT_TRUE(wait_until([&] { return page_area_is(380, 680); }));
  EXPECT_EQ(w().is_resizable(), false);
}

TEST_F(WindowCommands, ResizesToCompactAndBackWhileTheUserStillCannot) {
  for (auto [width, height] : {std::pair{320, 118}, std::pair{380, 680}}) {
    ASSERT_TRUE(w().set_inner_size(width, height).ok());
    EXPECT_TRUE(wait_until([&] { return page_area_is(width, height); })) << width << "x" << height;
    // Equal minimum and maximum size hints keep the window fixed for the user while the program
    // sets its size.
    const std::string hints = xprop("WM_NORMAL_HINTS");
    const std::string size = std::to_string(width) + " by " + std::to_string(height);
    EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << hints;
  }
}

TEST_F(WindowCommands, RefusesAnEmptySize) {
  EXPECT_FALSE(w().set_inner_size(0, 118).ok());
  EXPECT_FALSE(w().set_inner_size(320, -1).ok());
}

TEST_F(WindowCommands, KeepsAboveOtherWindowsAndStopsAgain) {
  for (bool on : {true, false}) {
    ASSERT_TRUE(w().set_always_on_top(on).ok());
    EXPECT_TRUE(wait_until([&] {
      // The window manager applies the state asynchronously, so the xprop check is polled until
      // the presence of _NET_WM_STATE_ABOVE equals on.
      return (xprop("_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos) == on;
    })) << "on=" << on;
    EXPECT_EQ(w().is_always_on_top(), on);
  }
}

}  // namespace
}  // namespace vn::shell::gtk
