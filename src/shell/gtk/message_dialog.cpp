/*
 * Maps a DialogRequest onto a GTK message dialog and shows it without waiting. The answer comes
 * back later through the response signal, whose handler turns it into true or false, calls the
 * caller's callback once and destroys the dialog.
 */
#include "shell/gtk/message_dialog.hpp"

namespace vn::shell::gtk {

namespace {

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::info:
      break;
  }
  // DialogKind::info, and any value outside the enum, gets the information icon.
  return GTK_MESSAGE_INFO;
}

GtkButtonsType buttons_type(DialogButtons buttons) {
  switch (buttons) {
    case DialogButtons::ok_cancel:
      return GTK_BUTTONS_OK_CANCEL;
    case DialogButtons::yes_no:
      return GTK_BUTTONS_YES_NO;
    case DialogButtons::ok:
      break;
  }
  // DialogButtons::ok, and any value outside the enum, gets a single OK button.
  return GTK_BUTTONS_OK;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<std::function<void(bool)>*>(data);
  (*done)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  // Destroyed on every response, including closing the dialog from its frame, which counts as
  // false.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const DialogRequest& request, std::function<void(bool)> done) {
  // Modal over the parent and destroyed along with it; the message goes through "%s", so a percent
  // sign in it is shown as written.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(request.kind), buttons_type(request.buttons), "%s",
                                             request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // Enter chooses OK/Yes, as the system's own message boxes do.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  request.buttons == DialogButtons::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  // The callback lives on the heap and is deleted by the closure's notify when the signal is
  // disconnected as the dialog is destroyed.
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), callback,
                        [](gpointer p, GClosure*) { delete static_cast<std::function<void(bool)>*>(p); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace vn::shell::gtk
