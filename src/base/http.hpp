#pragma once
// The HTTP client: GET over libcurl, driven on one I/O thread so that waiting for the network
// holds no worker. Server certificates and host names are verified; the http_ca_file setting
// adds a CA bundle to the system's trust anchors. Redirects are followed (at most ten in a row;
// from an HTTPS request to HTTPS addresses only), each request has a connection of its own, and
// nothing is added to the request by the caller.
//
// Error texts are the client's kind texts, followed by " for url (", the address without its
// query, and ")" where an address is concerned: no query (and no token in it) ever reaches an
// error text.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.hpp"

namespace vn::base {

struct HttpResponse {
  long status = 0;
  // The complete body, or "error decoding response body" when it could not be read whole
  // (the connection lost, the total timeout elapsing), or the text of the HttpLimits bound that
  // ended it.
  Result<std::string> body = std::string();
};

// Bounds on one GET. Each is off while unset (zero for the low speed).
struct HttpLimits {
  // Connection set-up, TLS, redirects, the response head and the body, all together.
  std::optional<std::chrono::milliseconds> total_timeout;
  // The body is read no further than this: a longer one (announced or sent) ends the transfer and
  // fails the body with "response body larger than N bytes".
  std::optional<std::size_t> max_body_bytes;
  // The transfer ends when fewer than this many bytes a second arrive for low_speed_time in a
  // row; after the response head that fails the body with "response body stalled: ...".
  long low_speed_bytes_per_second = 0;
  std::chrono::seconds low_speed_time{0};
};

// The kind texts that begin the client's error texts; a body that cannot be read whole fails
// with kHttpDecodeError alone.
inline constexpr std::string_view kHttpBuilderError = "builder error";
inline constexpr std::string_view kHttpSendError = "error sending request";
inline constexpr std::string_view kHttpRedirectError = "error following redirect";
inline constexpr std::string_view kHttpDecodeError = "error decoding response body";

// Sends GET to url and reads the whole response. The total timeout, when given, covers
// connection set-up, TLS, redirects, the response head and the body. Fails with the kind texts
// above when no response head arrives; the status is not judged.
asio::awaitable<Result<HttpResponse>> http_get(std::string url,
                                               std::optional<std::chrono::milliseconds> total_timeout);

// The same GET within the given limits.
asio::awaitable<Result<HttpResponse>> http_get(std::string url, HttpLimits limits);

// A value for a URL query: each byte outside A-Z a-z 0-9 - . _ ~ written as %XX (upper-case
// hexadecimal).
std::string percent_encoded(std::string_view text);

}  // namespace vn::base
