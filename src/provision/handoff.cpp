#include "provision/handoff.hpp"

#include <utility>

#include "base/http.hpp"
#include "base/http_error.hpp"
#include "base/settings.hpp"
#include "provision/handoff_response.hpp"

namespace vn::provision {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string handoff_url(const std::string& host, const std::string& token) {
  return "https://" + host + "/api/client/Servicevarnokvoice/webphone_url?token=" + percent_encoded(token);
}

asio::awaitable<base::Result<Credentials>> request_handoff(std::string token) {
  const std::string url = handoff_url(base::setting(base::Setting::billing_host), token);
  auto response = co_await base::http_get(url, kHandoffTimeout);
  if (!response) co_return std::move(response).take_error();
  if (!response->body) co_return base::fail(std::string(base::kHttpDecodeError));
  const auto reply = read_handoff_response(*response->body);
  if (!reply) co_return base::fail(std::string(base::kHttpDecodeError));
  co_return credentials_from(*reply);
}

}  // namespace vn::provision
