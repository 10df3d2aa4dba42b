#pragma once
// The HTTP client's error texts. Every text that names an address is made here, and the
// address is cut at its "?", so no query (and no token in it) ever reaches an error text.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vn::base {

inline constexpr std::string_view kHttpBuilderError = "builder error";
inline constexpr std::string_view kHttpSendError = "error sending request";
inline constexpr std::string_view kHttpRedirectError = "error following redirect";
inline constexpr std::string_view kHttpDecodeError = "error decoding response body";

// The address up to, and without, its first "?".
std::string address_without_query(std::string_view address);

// kind + " for url (" + the address without its query + ")".
Error http_error(std::string_view kind, std::string_view address);

// The body failures of HttpLimits: "response body larger than N bytes" and
// "response body stalled: under B bytes/s for T s".
Error http_body_too_large(std::size_t max_bytes);
Error http_body_stalled(long bytes_per_second, std::chrono::seconds time);

}  // namespace vn::base
