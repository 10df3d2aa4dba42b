#include <algorithm>

#include <gtk/gtk.h>

#include "shell/gtk/shell_app.hpp"
#include "shell/shell.hpp"

namespace vn::shell {

base::Result<void> Builder::run(config::Context context, const std::vector<std::string>& argv) {
  if (!gtk_init_check(nullptr, nullptr)) return base::fail("failed to initialise GTK: cannot open the display");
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
  gtk_main();
  return {};
}

}  // namespace vn::shell
