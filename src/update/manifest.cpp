/*
 * Builds the manifest address from two settings, fetches it with the manifest limits and parses
 * the body as JSON without exceptions. Lookups then walk nested objects by key and give null or an
 * empty text instead of throwing.
 */
#include "update/manifest.hpp"

#include <utility>

#include "base/settings.hpp"

namespace vn::update {

std::string manifest_url(std::string_view host, std::string_view token) {
  // Only the token is percent-encoded; the host goes in as it stands.
  return "https://" + std::string(host) + std::string(kManifestPath) + "?token=" + base::percent_encoded(token);
}

asio::awaitable<base::Result<base::Json>> fetch_manifest() {
  return fetch_json(
      manifest_url(base::setting(base::Setting::update_host), base::setting(base::Setting::update_token)),
      kManifestLimits);
}

asio::awaitable<base::Result<base::Json>> fetch_json(std::string url, base::HttpLimits limits) {
  auto response = co_await base::http_get(std::move(url), limits);
  if (!response) co_return std::move(response).take_error();
  // A body that could not be read and a body that is not JSON both become the same decode error
  // text, so callers cannot tell them apart; request errors pass through unchanged.
  if (!response->body) co_return base::fail(std::string(base::kHttpDecodeError));
  auto parsed = base::Json::parse(*response->body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) co_return base::fail(std::string(base::kHttpDecodeError));
  co_return parsed;
}

const base::Json* value_at(const base::Json& manifest, std::initializer_list<std::string_view> path) {
  const base::Json* at = &manifest;
  for (const std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::string text_at(const base::Json& manifest, std::initializer_list<std::string_view> path) {
  const base::Json* value = value_at(manifest, path);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace vn::update
