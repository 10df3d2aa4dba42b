// Answers and events that come from other threads reach the page: the real shell with its page,
// a command handler that answers from a worker thread and emits from it.

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "config/context.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/shell_app.hpp"

namespace vn::shell::gtk {
namespace {

// Runs one non-blocking iteration of the default GLib main context per round and sleeps 5 ms
// between checks of pred. It gives false once the deadline passes while pred is still false.
template <class Pred>
bool wait_until(Pred pred, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Seen {
  std::mutex lock;
  std::optional<Json> event;  // what the page's listener passed back
  std::optional<Json> answer; // what the page's invoke resolved with
  bool ready = false;
};

// Reads one optional member through a pointer-to-member, under the same lock the handler takes
// when it writes the member.
bool has(Seen& seen, std::optional<Json> Seen::*field) {
  std::lock_guard g(seen.lock);
  return (seen.*field).has_value();
}

// Fire and forget: with no callback, script errors are not reported, so results show up only
// through the test_seen calls.
void run_in_page(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(BridgeThreads, AnswersAndEventsFromAWorkerReachThePage) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display";
  // The test thread acquires the default main context, so it acts as the window thread whose loop
  // wait_until pumps.
  g_main_context_acquire(g_main_context_default());
  Seen seen;
  std::vector<std::thread> workers;
  AppHandle* handle = nullptr;

  auto handler = [&](Invoke& call) {
    if (call.name == "test_emit") {
      // Answer and emit from a thread that is not the window thread.
      workers.emplace_back([&handle, answer = std::move(call.answer)]() mutable {
        // The payload carries U+2028 and a quote followed by "); x = (", and it must come back
        // unchanged in seen.event.
        handle->emit("e2e:worker", Json{{"text", "from a worker \u2028 \"); x = ("}, {"n", 7}});
        answer.resolve(Json{{"answered", "off the window thread"}});
      });
      return true;
    }
    if (call.name == "test_seen") {
      std::lock_guard g(seen.lock);
      const Json& args = std::get<Json>(call.args);
      if (args.contains("event")) seen.event = args.at("event");
      if (args.contains("answer")) seen.answer = args.at("answer");
      call.answer.resolve(nullptr);
      return true;
    }
    return false;
  };
  ShellApp app(config::generated_context(config::embedded_assets()), {}, [&](AppHandle& h) {
    handle = &h;
    return base::Result<void>();
  }, handler, false);
  app.start();
  auto window = std::dynamic_pointer_cast<GtkShellWindow>(app.window("main"));
  ASSERT_TRUE(window);
  WebKitWebView* view = window->view();
  ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(view); }));

  // The listener is registered before test_emit is invoked, so the worker's event cannot arrive
  // before anything listens. The answer is then reported back through a second test_seen.
  run_in_page(view, R"JS(
    const shell = window.__VN_SHELL__;
    shell.event.listen('e2e:worker', (e) => shell.core.invoke('test_seen', { event: e }))
      .then(() => shell.core.invoke('test_emit'))
      .then((answer) => shell.core.invoke('test_seen', { answer }));
  )JS");
  EXPECT_TRUE(wait_until([&] { return has(seen, &Seen::event) && has(seen, &Seen::answer); }));
  // Workers are joined only after both results arrived or the wait timed out.
  for (auto& w : workers) w.join();

  std::lock_guard g(seen.lock);
  ASSERT_TRUE(seen.event && seen.answer);
  EXPECT_EQ(seen.event->at("event"), "e2e:worker");
  EXPECT_TRUE(seen.event->at("id").is_number_integer());
  EXPECT_EQ(seen.event->at("payload"), (Json{{"text", "from a worker \u2028 \"); x = ("}, {"n", 7}}));
  EXPECT_EQ(*seen.answer, (Json{{"answered", "off the window thread"}}));
}

}  // namespace
}  // namespace vn::shell::gtk
