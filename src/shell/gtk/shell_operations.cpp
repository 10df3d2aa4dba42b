/*
 * Carries out the page's "plugin:" operations and the native parts of the dialog and link-opener
 * plug-ins. `run` splits "module|name", checks the permission for "module:name" against the window
 * and page origin, and requires object arguments. It then sends the message dialog and sql select,
 * which answer later, to their own paths, and runs everything else at once through `run_now`.
 * Argument helpers turn a missing or mistyped key into an "invalid args" error. Links go through
 * `openable_link` before `open_link` hands them to the system's default handler.
 */
#include "shell/gtk/shell_operations.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <gio/gio.h>

#include "base/clipped_text.hpp"
#include "platform/known_folders.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/shell.hpp"

namespace vn::shell::gtk {

namespace {

base::Error bad_arg(const std::string& op, const std::string& key, const char* expected) {
  return base::fail("invalid args `" + key + "` for " + op + ": expected " + expected);
}

// A key that is missing and a key that is not a string give the same error.
base::Result<std::string> text_arg(const Json& args, const std::string& op, const std::string& key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return bad_arg(op, key, "a string");
  return it->get<std::string>();
}

// A missing key and a JSON null both count as absent. Any other non-string value is an error.
base::Result<std::optional<std::string>> optional_text_arg(const Json& args, const std::string& op,
                                                           const std::string& key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return bad_arg(op, key, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

// A missing key becomes JSON null.
Json arg_or_null(const Json& args, const std::string& key) {
  const auto it = args.find(key);
  return it == args.end() ? Json() : *it;
}

std::string engine_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace

ShellOperations::ShellOperations(const config::Context& context, std::vector<Plugin> plugins,
                                 std::shared_ptr<GtkShellWindow> window, Emit emit)
    : context_(context),
      plugins_(std::move(plugins)),
      window_(std::move(window)),
      emit_(std::move(emit)),
      sql_(platform::app_data_folder()) {}

bool ShellOperations::has(Plugin p) const { return std::find(plugins_.begin(), plugins_.end(), p) != plugins_.end(); }

// Reports false while the view has no address yet.
bool ShellOperations::own_origin() const {
  const char* uri = webkit_web_view_get_uri(window_->view());
  return uri && is_own_origin(uri);
}

void ShellOperations::run(const std::string& operation, const std::variant<Json, RawBytes>& args, Answer answer) {
  // For example, "sql|select" gives module "sql", name "select" and id "sql:select". Without a
  // '|', the whole text is the module and the name is empty, so "app" gives id "app:".
  const auto bar = operation.find('|');
  const std::string module = operation.substr(0, bar);
  const std::string name = bar == std::string::npos ? std::string() : operation.substr(bar + 1);
  const std::string id = module + ":" + name;
  // The permission check comes before the argument check, so a refused operation is rejected even
  // when its arguments are malformed.
  if (auto allowed = check_permission(context_, window_->label(), own_origin(), id); !allowed) {
    answer.reject(allowed.error());
    return;
  }
  const Json* object = std::get_if<Json>(&args);
  if (!object) {
    answer.reject("invalid args for " + id + ": expected an object");
    return;
  }
  // These two answer later from callbacks and so bypass `run_now`. When their plug-in is absent
  // they fall through and end as unknown operations.
  if (id == "dialog:message" && has(Plugin::dialog)) {
    show_dialog(*object, std::move(answer));
    return;
  }
  if (id == "sql:select" && has(Plugin::sql)) {
    select(*object, std::move(answer));
    return;
  }
  auto result = run_now(module, name, *object);
  if (result)
    answer.resolve(std::move(*result));
  else
    answer.reject(result.error());
}

// Each module answers only its own names. An unknown name, or a module whose plug-in is not
// enabled, falls through to the final "Unknown shell operation" error.
base::Result<Json> ShellOperations::run_now(const std::string& module, const std::string& name, const Json& args) {
  const std::string id = module + ":" + name;
  if (module == "app") {
    if (name == "version") return Json(context_.package.version);
    if (name == "name") return Json(context_.package.product_name);
    if (name == "identifier") return Json(context_.package.identifier);
    if (name == "shell_version") return Json(engine_version());
  } else if (module == "event") {
    auto event = text_arg(args, id, "event");
    if (!event) return std::move(event).take_error();
    // Every event operation, listen and unlisten included, requires a non-empty event name.
    if (event->empty()) return bad_arg(id, "event", "a non-empty event name");
    // Handlers live in the page; listen and unlisten only pass the check.
    if (name == "listen" || name == "unlisten") return Json();
    if (name == "emit") {
      emit_("", *event, arg_or_null(args, "payload"));
      return Json();
    }
    if (name == "emit_to") {
      auto target = text_arg(args, id, "target");
      if (!target) return std::move(target).take_error();
      emit_(*target, *event, arg_or_null(args, "payload"));
      return Json();
    }
  } else if (module == "window") {
    const GtkShellWindow& w = *window_;
    if (name == "title") return w.title();
    if (name == "inner_size") return w.inner_size();
    if (name == "outer_size") return w.outer_size();
    if (name == "scale_factor") return w.scale_factor();
    if (name == "is_resizable") return w.is_resizable();
    if (name == "is_always_on_top") return w.is_always_on_top();
    if (name == "is_visible") return w.is_visible();
    if (name == "is_focused") return w.is_focused();
  } else if (module == "shell" && has(Plugin::shell)) {
    if (name == "open") {
      auto path = text_arg(args, id, "path");
      if (!path) return std::move(path).take_error();
      if (auto opened = open_link(*path); !opened) return std::move(opened).take_error();
      return Json();
    }
  } else if (module == "deep-link" && has(Plugin::deep_link)) {
    // The application handles no deep link, so there is never a current one.
    if (name == "get_current") return Json();
  } else if (module == "sql" && has(Plugin::sql)) {
    // `close` takes an optional database name, which is passed on as an empty optional when
    // absent. Every other sql name here needs a `db` string.
    if (name == "close") {
      auto db = optional_text_arg(args, id, "db");
      if (!db) return std::move(db).take_error();
      return sql_.close(*db);
    }
    auto db = text_arg(args, id, "db");
    if (!db) return std::move(db).take_error();
    if (name == "load") return sql_.load(*db);
  }
  return base::fail("Unknown shell operation " + base::clipped(id));
}

// Answered from the plug-in's own thread once the statement has run.
void ShellOperations::select(const Json& args, Answer answer) {
  const std::string id = "sql:select";
  auto db = text_arg(args, id, "db");
  if (!db) return answer.reject(db.error());
  auto query = text_arg(args, id, "query");
  if (!query) return answer.reject(query.error());
  // Bound values default to an empty array when absent.
  Json values = args.contains("values") ? args.at("values") : Json::array();
  // Moving the answer into a shared pointer keeps the callback copyable, as `std::function`
  // requires, whatever Answer's own copy rules are.
  auto shared = std::make_shared<Answer>(std::move(answer));
  sql_.select(*db, std::move(*query), std::move(values), [shared](base::Result<Json> rows) {
    if (rows)
      shared->resolve(std::move(*rows));
    else
      shared->reject(rows.error());
  });
}

void ShellOperations::show_dialog(const Json& args, Answer answer) {
  const std::string id = "dialog:message";
  auto message = text_arg(args, id, "message");
  if (!message) return answer.reject(message.error());
  // All three optional fields are read first, and their errors are reported in the order title,
  // kind, buttons.
  auto title = optional_text_arg(args, id, "title");
  auto kind = optional_text_arg(args, id, "kind");
  auto buttons = optional_text_arg(args, id, "buttons");
  if (!title) return answer.reject(title.error());
  if (!kind) return answer.reject(kind.error());
  if (!buttons) return answer.reject(buttons.error());

  DialogRequest request;
  request.message = *message;
  // With no title, the dialog uses the product name.
  request.title = title->value_or(context_.package.product_name);
  // An absent kind means "info". Any text other than the three known values is rejected.
  const std::string k = kind->value_or("info");
  if (k == "warning")
    request.kind = DialogKind::warning;
  else if (k == "error")
    request.kind = DialogKind::error;
  else if (k != "info")
    return answer.reject(std::string(bad_arg(id, "kind", "\"info\", \"warning\" or \"error\"").text));
  const std::string b = buttons->value_or("ok");
  if (b == "ok_cancel")
    request.buttons = DialogButtons::ok_cancel;
  else if (b == "yes_no")
    request.buttons = DialogButtons::yes_no;
  else if (b != "ok")
    return answer.reject(std::string(bad_arg(id, "buttons", "\"ok\", \"ok_cancel\" or \"yes_no\"").text));

  auto shared = std::make_shared<Answer>(std::move(answer));
  show_message_dialog(window_->gtk_window(), request, [shared](bool chosen) { shared->resolve(chosen); });
}


namespace {

// Each enumerator has its own case, and the fallback return covers values outside the enum.
GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::info:
      break;
  }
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
  return GTK_BUTTONS_OK;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<std::function<void(bool)>*>(data);
  (*done)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  // Destroying the dialog disconnects the handler, and that frees the heap callback through the
  // destroy notify given at connection.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const DialogRequest& request, std::function<void(bool)> done) {
  // Modal over the parent and destroyed with it. "%s" keeps the message from being read as a
  // format string.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(request.kind), buttons_type(request.buttons), "%s",
                                             request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // Enter chooses OK/Yes, as the system's own message boxes do.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  request.buttons == DialogButtons::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  // The callback is on the heap because it must outlive this call. The closure's destroy notify
  // deletes it when the signal handler goes away.
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), callback,
                        [](gpointer p, GClosure*) { delete static_cast<std::function<void(bool)>*>(p); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}


namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};

// A well-formed address is printable ASCII throughout (the page's links are serialised so): no
// control character, blank or raw non-ASCII byte that a launcher could read as a second address.
bool printable_ascii(std::string_view uri) {
  // Catches raw non-ASCII bytes whichever way `char` is signed: if signed they are negative and
  // fail `c < 0x21`, and if unsigned they fail `c > 0x7E`. Space (0x20) is refused as well.
  for (const char c : uri)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// Mail clients read an "attach" or "attachment" field of a mailto address as a local file to send.
bool asks_for_attachment(const char* query) {
  if (!query) return false;
  bool found = false;
  gchar** fields = g_strsplit(query, "&", -1);
  for (gchar** f = fields; *f && !found; ++f) {
    const std::string_view field(*f);
    // The field name runs up to the first '=', or to the end when there is none. "attach" alone
    // therefore counts as a name.
    const std::size_t name_end = std::min(field.find('='), field.size());
    gchar* name = g_uri_unescape_segment(field.data(), field.data() + name_end, nullptr);
    if (!name) {
      found = true;  // a name that does not decode is not one to trust
      continue;
    }
    gchar* lower = g_ascii_strdown(name, -1);
    // The comparison ignores case, so "Attach=..." or "ATTACHMENT=..." is found too.
    found = std::string_view(lower) == "attach" || std::string_view(lower) == "attachment";
    g_free(lower);
    g_free(name);
  }
  g_strfreev(fields);
  return found;
}

}  // namespace

bool openable_link(const std::string& uri) {
  // The printable check runs first, so the parser never sees blanks or control characters.
  if (!printable_ascii(uri)) return false;
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, &error);
  if (!parsed) {
    // On a failed parse GLib sets `error`, which must be freed here.
    g_error_free(error);
    return false;
  }
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool web = scheme == "http" || scheme == "https";
  // A web address needs its "//" authority and a host; mailto and tel have neither.
  const bool shaped = web ? (host && *host && uri.substr(scheme.size(), 3) == "://") : !host;
  const bool attachment = scheme == "mailto" && asks_for_attachment(g_uri_get_query(parsed));
  g_uri_unref(parsed);
  bool known = false;
  for (auto s : kSchemes) known = known || scheme == s;
  // The scheme must be one of the four in `kSchemes`. A mailto address must also carry no
  // attachment field.
  return known && shaped && !attachment;
}

base::Result<void> open_link(const std::string& uri) {
  if (!openable_link(uri))
    return base::fail("shell:open only opens well-formed http://, https://, mailto: and tel: addresses");
  GError* error = nullptr;
  // GLib's default handler for the address's scheme opens it. No launch context is passed.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // When GLib reports failure without an error object, a fixed text stands in for its message.
    std::string text = error ? error->message : "no handler for the address";
    if (error) g_error_free(error);
    return base::fail("Failed to open the link: " + text);
  }
  return {};
}

}  // namespace vn::shell::gtk
