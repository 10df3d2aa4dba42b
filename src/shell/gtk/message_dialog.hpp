#pragma once
// The dialog plug-in's native message dialog (alert, ask and confirm). It never blocks the
// window thread: the choice arrives through the callback when the user answers.

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace vn::shell::gtk {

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

}  // namespace vn::shell::gtk
