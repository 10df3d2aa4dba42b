#include <algorithm>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/gtk/shell_app.hpp"
#include "shell/shell.hpp"

namespace vn::shell {

namespace {
// One application per user session: the first process to start owns the application's name on
// the session bus. A later one asks it to come to the front and reports true; it must then end
// without building anything. Without a session bus there is no one to ask, and the process runs.
bool handed_to_running_instance(GApplication* unique) {
  if (unique == nullptr) return false;
  GError* error = nullptr;
  if (!g_application_register(unique, nullptr, &error)) {
    g_clear_error(&error);
    return false;
  }
  if (!g_application_get_is_remote(unique)) return false;
  g_application_activate(unique);
  if (GDBusConnection* bus = g_application_get_dbus_connection(unique)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}
}  // namespace

base::Result<void> Builder::run(config::Context context, const std::vector<std::string>& argv) {
  if (!gtk_init_check(nullptr, nullptr)) return base::fail("failed to initialise GTK: cannot open the display");
  // Lives as long as the process, holding the name on the bus.
  GApplication* unique = g_application_new(context.package.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (handed_to_running_instance(unique)) return {};
  const bool automation = std::find(argv.begin(), argv.end(), "--automation") != argv.end();
  gtk::ShellApp app(std::move(context), plugins_, std::move(setup_), std::move(handler_), automation,
                    std::move(close_));
  // Window creation and the setup step run once the loop is up, before it delivers anything else.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) {
        static_cast<gtk::ShellApp*>(data)->start();
        return G_SOURCE_REMOVE;
      },
      &app, nullptr);
  // A later start of the application brings this one's window to the front.
  if (unique != nullptr) g_signal_connect(unique, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     static_cast<gtk::ShellApp*>(data)->present();
                   }),
                   &app);
  gtk_main();
  return {};
}

}  // namespace vn::shell
