/*
 * Builds the HTTP client's error texts through fail, and every text that names an address passes
 * it through address_without_query first.
 */
#include "base/http_error.hpp"

namespace vn::base {

// find gives npos when there is no "?", and substr then keeps the whole address.
std::string address_without_query(std::string_view address) {
  return std::string(address.substr(0, address.find('?')));
}

Error http_error(std::string_view kind, std::string_view address) {
  return fail(std::string(kind) + " for url (" + address_without_query(address) + ")");
}

Error http_body_too_large(std::size_t max_bytes) {
  return fail("response body larger than " + std::to_string(max_bytes) + " bytes");
}

Error http_body_stalled(long bytes_per_second, std::chrono::seconds time) {
  return fail("response body stalled: under " + std::to_string(bytes_per_second) + " bytes/s for " +
              std::to_string(time.count()) + " s");
}

}  // namespace vn::base
