#include "platform/network_monitor.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gio/gio.h>

namespace vn::platform {

// GIO's monitor follows the kernel's routes through netlink and says whether an address has a
// route; the server's name is resolved for each judgment. Its signal comes in the main context
// that was the thread's default when it was first asked for, and so do the answers of the
// judgments: a context of the watch's own, run by the watch's thread.
struct NetworkMonitor::Watch {
  Changed changed;
  GSocketConnectable* server = nullptr;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* judging = nullptr;  // the latest judgment, while it runs
  int pending = 0;                  // judgments whose answer has not come yet
  std::optional<bool> reported;
  std::thread thread;

  void report_if_changed(bool reachable) {
    if (reported == reachable) return;
    reported = reachable;
    changed(reachable);
  }

  // A judgment that is overtaken by a newer one is cancelled: only the newest one counts.
  void judge(GNetworkMonitor* monitor) {
    if (judging != nullptr) {
      g_cancellable_cancel(judging);
      g_object_unref(judging);
    }
    judging = g_cancellable_new();
    ++pending;
    g_network_monitor_can_reach_async(monitor, server, judging, on_judged, this);
  }

  static void on_judged(GObject* monitor, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Watch*>(data);
    --self->pending;
    GError* error = nullptr;
    const bool reachable = g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(monitor), result, &error) != FALSE;
    const bool overtaken = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    if (!overtaken) self->report_if_changed(reachable);
  }

  static void on_changed(GNetworkMonitor* monitor, gboolean, gpointer self) { static_cast<Watch*>(self)->judge(monitor); }

  void run(std::promise<void>& started) {
    g_main_context_push_thread_default(context);
    GNetworkMonitor* monitor = g_network_monitor_get_default();  // owned by GIO
    const gulong handler = g_signal_connect(monitor, "network-changed", G_CALLBACK(on_changed), this);
    judge(monitor);
    started.set_value();
    g_main_loop_run(loop);
    g_signal_handler_disconnect(monitor, handler);
    // The answers still to come refer to this watch: they are waited for, cancelled.
    if (judging != nullptr) g_cancellable_cancel(judging);
    while (pending > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
  }

  ~Watch() {
    if (judging != nullptr) g_object_unref(judging);
    if (server != nullptr) g_object_unref(server);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

NetworkMonitor::NetworkMonitor(std::string host, std::uint16_t port, Changed changed)
    : watch_(std::make_unique<Watch>()) {
  watch_->changed = std::move(changed);
  watch_->server = g_network_address_new(host.c_str(), port);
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
