#pragma once
// The HTTP client: GET over libcurl, driven on one I/O thread so that waiting for the network
// holds no worker. Server certificates and host names are verified; the http_ca_file setting
// adds a CA bundle to the system's trust anchors. Redirects are followed (at most ten in a row;
// from an HTTPS request to HTTPS addresses only), each request has a connection of its own, and
// nothing is added to the request by the caller.
//
// Error texts are the client's kind texts, followed by " for url (", the address without its
// query, and ")" where an address is concerned.

#include <chrono>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.hpp"

namespace vn::base {

struct HttpResponse {
  long status = 0;
  // The complete body, or "error decoding response body" when it could not be read whole
  // (the connection lost, the total timeout elapsing).
  Result<std::string> body = std::string();
};

// Sends GET to url and reads the whole response. The total timeout, when given, covers
// connection set-up, TLS, redirects, the response head and the body. Fails with the texts of
// http_error.hpp when no response head arrives; the status is not judged.
asio::awaitable<Result<HttpResponse>> http_get(std::string url,
                                               std::optional<std::chrono::milliseconds> total_timeout);

}  // namespace vn::base
