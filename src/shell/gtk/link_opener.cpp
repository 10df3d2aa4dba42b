#include "shell/gtk/link_opener.hpp"

#include <array>
#include <string_view>

#include <gio/gio.h>

namespace vn::shell::gtk {

namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};

}  // namespace

bool openable_link(const std::string& uri) {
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
  g_uri_unref(parsed);
  bool known = false;
  for (auto s : kSchemes) known = known || scheme == s;
  return known && shaped;
}

base::Result<void> open_link(const std::string& uri) {
  if (!openable_link(uri))
    return base::fail("shell:open only opens http://, https://, mailto: and tel: addresses");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no handler for the address";
    if (error) g_error_free(error);
    return base::fail("Failed to open the link: " + text);
  }
  return {};
}

}  // namespace vn::shell::gtk
