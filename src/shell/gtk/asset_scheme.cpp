/*
 * Serves the page's embedded assets through a custom WebKit URI scheme. register_asset_scheme
 * hooks serve into the web context, with the config Context as its data. serve resolves the
 * request path to an asset, decompresses it and answers with its content type, adding a
 * Content-Security-Policy header for HTML. The Context is passed by pointer without ownership, so
 * it must outlive the scheme's use.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <string>

#include <libsoup/soup.h>

namespace vn::shell::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const config::Context*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const config::Asset* asset = config::resolve_asset(context.assets, path ? path : "");
  if (!asset) {
    finish_with_error(request, "no page document in the asset table");
    return;
  }
  auto body = config::decompress(*asset);
  if (!body) {
    finish_with_error(request, "corrupt embedded asset");
    return;
  }

  // The body moves to the heap so GBytes can point at it without copying; the free function
  // deletes it when the last reference to the bytes is dropped.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));

  const std::string type(config::content_type(asset->key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (asset->key.ends_with(".html")) {
    const std::string csp = config::html_csp(context.csp, context.assets, asset->key);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);

  // Releases this function's references; the string itself is freed only through the GBytes free
  // function.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string page_address(std::string_view page) {
  std::string uri(kOrigin);
  uri += '/';
  uri += page;
  return uri;
}

bool is_own_origin(std::string_view uri) {
  // Accepts the bare origin or a path under it, so the origin followed directly by other
  // characters, such as a longer host, is rejected.
  return uri == kOrigin || uri.starts_with(std::string(kOrigin) + "/");
}

void register_asset_scheme(WebKitWebContext* web_context, const config::Context& context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve,
                                         const_cast<config::Context*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vn::shell::gtk
