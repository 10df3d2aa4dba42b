#include "platform/network_monitor.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gio/gio.h>

namespace vn::platform {

// The monitor delivers its signal in the main context that was the thread's default when it was
// first asked for: a context of the watch's own, run by the watch's thread.
struct NetworkMonitor::Watch {
  Changed changed;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::optional<bool> told;
  std::thread thread;

  void tell(bool available) {
    if (told == available) return;
    told = available;
    changed(available);
  }

  static void on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    static_cast<Watch*>(self)->tell(available != FALSE);
  }

  void run(std::promise<void>& started) {
    g_main_context_push_thread_default(context);
    GNetworkMonitor* monitor = g_network_monitor_get_default();  // owned by GIO
    const gulong handler = g_signal_connect(monitor, "network-changed", G_CALLBACK(on_changed), this);
    tell(g_network_monitor_get_network_available(monitor) != FALSE);
    started.set_value();
    g_main_loop_run(loop);
    g_signal_handler_disconnect(monitor, handler);
    g_main_context_pop_thread_default(context);
  }

  ~Watch() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

NetworkMonitor::NetworkMonitor(std::string, std::uint16_t, Changed changed) : watch_(std::make_unique<Watch>()) {
  watch_->changed = std::move(changed);
  std::promise<void> started;
  auto ready = started.get_future();
  watch_->thread = std::thread([this, &started] { watch_->run(started); });
  ready.wait();
}

NetworkMonitor::~NetworkMonitor() {
  g_main_context_invoke(
      watch_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      watch_->loop);
  watch_->thread.join();
}

}  // namespace vn::platform
