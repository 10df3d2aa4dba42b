#include "base/http_error.hpp"

namespace vn::base {

std::string address_without_query(std::string_view address) {
  return std::string(address.substr(0, address.find('?')));
}

Error http_error(std::string_view kind, std::string_view address) {
  return fail(std::string(kind) + " for url (" + address_without_query(address) + ")");
}

}  // namespace vn::base
