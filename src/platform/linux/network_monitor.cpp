#include "platform/network_monitor.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gio/gio.h>

namespace vn::platform {

namespace {

template <class T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref<T>>;

// The kernel's own route lookup: connecting a datagram socket sends nothing, and fails when no
// route leads to the address.
bool has_route(GInetAddress* address, std::uint16_t port) {
  const Owned<GSocket> socket(
      g_socket_new(g_inet_address_get_family(address), G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr));
  if (!socket) return false;
  const Owned<GSocketAddress> target(g_inet_socket_address_new(address, port));
  return g_socket_connect(socket.get(), target.get(), nullptr, nullptr) != FALSE;
}

// A monitor of the watch's own, made on the watch's thread so that its signal comes in the
// thread's context (GIO's default one signals in the context of the thread that first asked for
// it, and goes deaf once that context is gone). Chosen as GIO chooses its default: the first
// implementation, by priority, that starts.
Owned<GNetworkMonitor> own_monitor() {
  (void)g_network_monitor_get_default();  // which registers the implementations
  GIOExtensionPoint* point = g_io_extension_point_lookup(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
  for (GList* e = point != nullptr ? g_io_extension_point_get_extensions(point) : nullptr; e != nullptr; e = e->next) {
    const GType type = g_io_extension_get_type(static_cast<GIOExtension*>(e->data));
    if (auto* monitor = static_cast<GNetworkMonitor*>(g_initable_new(type, nullptr, nullptr, nullptr))) {
      return Owned<GNetworkMonitor>(monitor);
    }
  }
  return nullptr;
}

}  // namespace

// GIO's monitor follows the kernel's routes (through netlink, or the desktop's network manager)
// and signals each change; each change is judged afresh: the server's name resolved, then the
// route to each of its addresses looked up. The monitor's own judgment is not used: it consults
// the desktop's HTTP proxy settings, which SIP does not go through (and loads the proxy
// resolver's modules while it does so). The signal and the resolver's answers come in a context
// of the watch's own, run by the watch's thread.
struct NetworkMonitor::Watch {
  Changed changed;
  std::string host;
  std::uint16_t port = 0;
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
  void judge() {
    if (judging != nullptr) {
      g_cancellable_cancel(judging);
      g_object_unref(judging);
    }
    judging = g_cancellable_new();
    ++pending;
    const Owned<GResolver> resolver(g_resolver_get_default());
    g_resolver_lookup_by_name_async(resolver.get(), host.c_str(), judging, on_resolved, this);
  }

  static void on_resolved(GObject* resolver, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Watch*>(data);
    --self->pending;
    GError* error = nullptr;
    GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &error);
    const bool overtaken = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    bool reachable = false;
    for (GList* a = addresses; a != nullptr && !reachable; a = a->next) {
      reachable = has_route(G_INET_ADDRESS(a->data), self->port);
    }
    g_resolver_free_addresses(addresses);
    if (!overtaken) self->report_if_changed(reachable);
  }

  static void on_changed(GNetworkMonitor*, gboolean, gpointer self) { static_cast<Watch*>(self)->judge(); }

  void run(std::promise<void>& started) {
    g_main_context_push_thread_default(context);
    {
      const Owned<GNetworkMonitor> monitor = own_monitor();
      if (monitor) g_signal_connect(monitor.get(), "network-changed", G_CALLBACK(on_changed), this);
      judge();
      started.set_value();
      g_main_loop_run(loop);
    }
    // The answers still to come refer to this watch: they are waited for, cancelled.
    if (judging != nullptr) g_cancellable_cancel(judging);
    while (pending > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
  }

  ~Watch() {
    if (judging != nullptr) g_object_unref(judging);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

NetworkMonitor::NetworkMonitor(std::string host, std::uint16_t port, Changed changed)
    : watch_(std::make_unique<Watch>()) {
  watch_->changed = std::move(changed);
  watch_->host = std::move(host);
  watch_->port = port;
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
