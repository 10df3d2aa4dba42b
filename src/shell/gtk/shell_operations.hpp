#pragma once
// The page-side operations of the shell core and the plug-ins, sent by the page as
// "plugin:<module>|<operation>". Each is checked against the configuration's permission grant
// ("<module>:<operation>") before anything runs; a refused one rejects with the check's error.
// The dialog and link-opener plug-ins' native parts live here too.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "base/result.hpp"
#include "config/context.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/sql_plugin.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

inline constexpr std::string_view kOperationPrefix = "plugin:";

class ShellOperations {
 public:
  // Emits an event to the window with the label (every window when the label is empty).
  using Emit = std::function<void(const std::string& label, const std::string& event, const Json& payload)>;

  ShellOperations(const config::Context& context, std::vector<Plugin> plugins, std::shared_ptr<GtkShellWindow> window,
                  Emit emit);

  // `operation` is the command name without the prefix, e.g. "sql|select". Main thread only.
  void run(const std::string& operation, const std::variant<Json, RawBytes>& args, Answer answer);

 private:
  base::Result<Json> run_now(const std::string& module, const std::string& name, const Json& args);
  void show_dialog(const Json& args, Answer answer);
  void select(const Json& args, Answer answer);
  bool own_origin() const;
  bool has(Plugin p) const;

  const config::Context& context_;
  std::vector<Plugin> plugins_;
  std::shared_ptr<GtkShellWindow> window_;
  Emit emit_;
  SqlPlugin sql_;
};

// The dialog plug-in's native message dialog (alert, ask and confirm). It never blocks the
// window thread: the choice arrives through the callback when the user answers.

enum class DialogButtons { ok, ok_cancel, yes_no };
enum class DialogKind { info, warning, error };

struct DialogRequest {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::info;
  DialogButtons buttons = DialogButtons::ok;
};

// Shows the dialog over `parent`; `done` gets true for OK/Yes, false for every other answer.
void show_message_dialog(GtkWindow* parent, const DialogRequest& request, std::function<void(bool)> done);

// The link opener's native open: hands an http(s), mailto or tel address to the system's handler.
// The scheme is checked here again, so a page can never make it run a program or open a path.

// True for an address this opener may hand on.
bool openable_link(const std::string& uri);

base::Result<void> open_link(const std::string& uri);

}  // namespace vn::shell::gtk
