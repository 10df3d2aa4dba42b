#include "platform/network_monitor.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <gio/gio.h>

#include "platform/network_verdict.hpp"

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

// Runs `fn(data)` once on the context's thread, whichever thread asks.
void run_in(GMainContext* context, GSourceFunc fn, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

// A timer on the context; destroying it before it fires keeps it from firing.
GSource* start_timer(GMainContext* context, std::chrono::milliseconds after, GSourceFunc fn, gpointer data) {
  GSource* source = g_timeout_source_new(static_cast<guint>(after.count()));
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, context);
  return source;
}

void stop_timer(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace

// GIO's monitor follows the kernel's routes (through netlink, or the desktop's network manager)
// and signals each change; each change is judged afresh: the server's name resolved, then the
// route to each of its addresses looked up, and the verdict's rules (network_verdict.hpp) decide
// what is told and when the server is judged again by itself. The monitor's own judgment is not
// used: it consults the desktop's HTTP proxy settings, which SIP does not go through (and loads
// the proxy resolver's modules while it does so). The signal, the resolver's answers and the
// timers come in a context of the watch's own, run by the watch's thread.
struct NetworkMonitor::Watch {
  // One lookup of the server's name, with its time limit.
  struct Judgment {
    Watch* watch;
    GCancellable* cancel = g_cancellable_new();
    GSource* limit = nullptr;
    bool timed_out = false;
    ~Judgment() {
      stop_timer(limit);
      g_object_unref(cancel);
    }
  };

  Changed changed;
  std::string host;
  std::uint16_t port = 0;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  NetworkVerdict verdict;
  Judgment* current = nullptr;  // the latest judgment, while its lookup runs
  int pending = 0;              // lookups whose answer has not come yet
  GSource* again = nullptr;     // the next judgment after a lookup that did not answer
  std::thread thread;

  // A judgment that is overtaken by a newer one is cancelled: only the newest one counts.
  void judge() {
    stop_timer(again);
    if (current != nullptr) g_cancellable_cancel(std::exchange(current, nullptr)->cancel);
    auto* judgment = new Judgment{this};
    current = judgment;
    ++pending;
    judgment->limit = start_timer(context, LOOKUP_LIMIT, on_limit, judgment);
    const Owned<GResolver> resolver(g_resolver_get_default());
    g_resolver_lookup_by_name_async(resolver.get(), host.c_str(), judgment->cancel, on_resolved, judgment);
  }

  static gboolean on_limit(gpointer data) {
    auto* judgment = static_cast<Judgment*>(data);
    judgment->timed_out = true;
    g_cancellable_cancel(judgment->cancel);
    return G_SOURCE_CONTINUE;  // ended by the judgment's own stop_timer
  }

  static void on_resolved(GObject* resolver, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Judgment> judgment(static_cast<Judgment*>(data));
    Watch* self = judgment->watch;
    --self->pending;
    GError* error = nullptr;
    GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &error);
    const bool answered = error == nullptr;
    if (error != nullptr) g_error_free(error);
    bool routed = false;
    for (GList* a = addresses; a != nullptr && !routed; a = a->next) {
      routed = has_route(G_INET_ADDRESS(a->data), self->port);
    }
    g_resolver_free_addresses(addresses);
    if (self->current != judgment.get()) return;  // overtaken, or the watch is ending
    self->current = nullptr;
    const Lookup lookup = judgment->timed_out ? Lookup::timed_out : answered ? Lookup::answered : Lookup::failed;
    const NetworkVerdict::Step step = self->verdict.judged(lookup, routed);
    if (step.judge_again) self->again = start_timer(self->context, *step.judge_again, on_again, self);
    if (step.tell) self->changed(*step.tell);
  }

  static gboolean on_again(gpointer self) {
    static_cast<Watch*>(self)->judge();  // which ends this timer
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_asked(gpointer self) {
    static_cast<Watch*>(self)->judge();
    return G_SOURCE_REMOVE;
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
    stop_timer(again);
    if (current != nullptr) g_cancellable_cancel(std::exchange(current, nullptr)->cancel);
    while (pending > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
  }

  ~Watch() {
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
  run_in(
      watch_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      watch_->loop);
  watch_->thread.join();
}

void NetworkMonitor::judge_again() { run_in(watch_->context, Watch::on_asked, watch_.get()); }

}  // namespace vn::platform
