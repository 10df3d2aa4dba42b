#pragma once
// The published update manifest, update.json: where it is, how it is fetched, and how its
// values are read.

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::update {

inline constexpr std::string_view kManifestPath = "/varnok/varnok-phone/raw/branch/master/update.json";

// The manifest fetch ends after 30 s in all, and a manifest body is read no further than 1 MiB:
// either failure reads as a body that cannot be decoded.
inline const base::HttpLimits kManifestLimits{
    .total_timeout = std::chrono::seconds(30),
    .max_body_bytes = std::size_t{1} << 20,
};

// "https://" + host + kManifestPath + "?token=" + the token, percent-encoded.
std::string manifest_url(std::string_view host, std::string_view token);

// GET of the manifest at the update_host setting with the update_token setting.
asio::awaitable<base::Result<base::Json>> fetch_manifest();

// GET of url within the limits; the whole body is parsed as exactly one JSON value, whatever the
// status. Errors: the HTTP client's texts, "error decoding response body" for a body that is not
// JSON or cannot be read whole.
asio::awaitable<base::Result<base::Json>> fetch_json(std::string url, base::HttpLimits limits);

// The value at the path of object keys; none where a key is missing or a value on the way is
// not an object.
const base::Json* value_at(const base::Json& manifest, std::initializer_list<std::string_view> path);

// The string at the path, or an empty text where there is none.
std::string text_at(const base::Json& manifest, std::initializer_list<std::string_view> path);

}  // namespace vn::update
