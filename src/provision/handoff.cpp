#include "provision/handoff.hpp"

#include <utility>

#include "base/http.hpp"
#include "base/http_error.hpp"
#include "base/percent_encoding.hpp"
#include "base/settings.hpp"
#include "provision/handoff_response.hpp"

namespace vn::provision {

std::string handoff_url(const std::string& host, const std::string& token) {
  return "https://" + host + "/api/client/Servicevarnokvoice/webphone_url?token=" + base::percent_encoded(token);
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
