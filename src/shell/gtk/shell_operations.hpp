#pragma once
// The page-side operations of the shell core and the plug-ins, sent by the page as
// "plugin:<module>|<operation>". Each is checked against the configuration's permission grant
// ("<module>:<operation>") before anything runs; a refused one rejects with the check's error.

#include <functional>
#include <string>
#include <vector>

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

}  // namespace vn::shell::gtk
