#include "shell/gtk/link_opener.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <gio/gio.h>

namespace vn::shell::gtk {

namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};

// A well-formed address is printable ASCII throughout (the page's links are serialised so): no
// control character, blank or raw non-ASCII byte that a launcher could read as a second address.
bool printable_ascii(std::string_view uri) {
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
    const std::size_t name_end = std::min(field.find('='), field.size());
    gchar* name = g_uri_unescape_segment(field.data(), field.data() + name_end, nullptr);
    if (!name) {
      found = true;  // a name that does not decode is not one to trust
      continue;
    }
    gchar* lower = g_ascii_strdown(name, -1);
    found = std::string_view(lower) == "attach" || std::string_view(lower) == "attachment";
    g_free(lower);
    g_free(name);
  }
  g_strfreev(fields);
  return found;
}

}  // namespace

bool openable_link(const std::string& uri) {
  if (!printable_ascii(uri)) return false;
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, &error);
  if (!parsed) {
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
  return known && shaped && !attachment;
}

base::Result<void> open_link(const std::string& uri) {
  if (!openable_link(uri))
    return base::fail("shell:open only opens well-formed http://, https://, mailto: and tel: addresses");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no handler for the address";
    if (error) g_error_free(error);
    return base::fail("Failed to open the link: " + text);
  }
  return {};
}

}  // namespace vn::shell::gtk
