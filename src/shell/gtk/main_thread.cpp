/*
 * Queues callables on the default GLib main context, whose owner is the main thread. post_to_main
 * runs the callable inline when already there and otherwise queues it as a one-shot idle source;
 * run_on_main does the same, then blocks on a promise until the queued call has run.
 */
#include "shell/gtk/main_thread.hpp"

#include <future>
#include <memory>

#include <glib.h>

namespace vn::shell::gtk {

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The heap copy of fn is freed by destroy_fn once the source is removed after its single run.
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void run_on_main(const std::function<void()>& fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main([&fn, done] {
    fn();
    done->set_value();
  });
  // fn is held by reference in the queued call, which lasts only because the caller blocks here
  // until it has run.
  finished.wait();
}

}  // namespace vn::shell::gtk
