#pragma once
// The web-view shell: one native window showing the embedded pages, the page bridge (commands
// with promises, events), the plug-ins and the permission check of page-side operations. It
// knows nothing of SIP. This interface is backend-neutral; shell/gtk is the backend built here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "config/context.hpp"

namespace vn::shell {

using Json = base::Json;

// The live window a page command came from.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual base::Result<void> set_always_on_top(bool on) = 0;
  // Sets the inner (page) size in logical pixels and nothing else; the user still cannot resize.
  virtual base::Result<void> set_inner_size(int width, int height) = 0;
};

// The answer channel of one page command: exactly one of resolve/reject takes effect. Safe to
// use from any thread; the answer is marshalled to the window thread.
class Answer {
 public:
  using Fn = std::function<void(bool ok, Json value)>;
  Answer() = default;
  explicit Answer(Fn fn) : fn_(std::move(fn)) {}
  Answer(Answer&&) noexcept = default;
  Answer& operator=(Answer&&) noexcept = default;

  void resolve(Json value) { finish(true, std::move(value)); }
  void reject(Json value) { finish(false, std::move(value)); }
  bool answered() const { return !fn_; }

 private:
  void finish(bool ok, Json value) {
    if (auto fn = std::exchange(fn_, nullptr)) fn(ok, std::move(value));
  }
  Fn fn_;
};

// Raw bytes the page sent in place of an arguments object (a typed array).
using RawBytes = std::vector<std::uint8_t>;

// One page command as the shell delivers it.
struct Invoke {
  std::string name;
  std::variant<Json, RawBytes> args;  // an empty object when the page passed none
  std::shared_ptr<Window> window;
  Answer answer;
};

// Handles one page command; returns false (answering nothing) for an unknown name, after
// which the shell rejects with "Command {name} not found". May move out of the Invoke.
using InvokeHandler = std::function<bool(Invoke&)>;

// What the setup step receives: lives as long as the process; emit is safe from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Emits an application-wide event to every page.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Ends the process as a failed setup step does, from any thread: for work that the setup step
  // started and that fails after the step has returned.
  [[noreturn]] virtual void fail_setup(const std::string& error) = 0;
  // Runs `fn` on the window thread once the main window's page has finished loading (at once
  // where there is no page): for set-up work that should not compete with the page's first paint.
  // Call it on the window thread.
  virtual void after_page_load(std::function<void()> fn) { fn(); }
};

using SetupHook = std::function<base::Result<void>(AppHandle&)>;

// Runs on the window thread once the window has closed and is off the screen, just before the
// process exits with code 0; it may block for a short while (the process waits for it).
using CloseHook = std::function<void()>;

// A plug-in by name; the backend supplies each one's page-side operations and start-up script.
enum class Plugin { shell, dialog, deep_link, sql };

class Builder {
 public:
  Builder& plugin(Plugin p) {
    plugins_.push_back(p);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  Builder& on_close(CloseHook hook) {
    close_ = std::move(hook);
    return *this;
  }

  // Builds the application from the configuration and runs the window loop. Returns only on a
  // build failure (the error text); window-creation and setup failures stop the process with
  // "Failed to setup app: ..." and code 101; closing the window runs the close hook, then exits
  // with code 0.
  base::Result<void> run(config::Context context, const std::vector<std::string>& argv);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  InvokeHandler handler_;
  CloseHook close_;
};

// The check of page-side shell and plug-in operations against the configuration's grant (the
// application's own commands never pass through here): allows an operation ("module:operation")
// only for a window named in the grant, a page of the application's own origin, and an
// operation the grant lists.
base::Result<void> check_permission(const config::Context& context, std::string_view window_label,
                                    bool own_origin, std::string_view operation);

}  // namespace vn::shell
