/*
 * Trades a sign-in token for the SIP account. It builds the billing URL, fetches it with a
 * timeout, reads the body strictly and turns the reply into credentials or an error.
 * cmd_handle_token then stores the account before answering with it.
 */
#include "provision/handoff.hpp"

#include "base/http.hpp"
#include "base/settings.hpp"

namespace vn::provision {

std::string handoff_url(const std::string& host, const std::string& token) {
  // Only the token is percent-encoded; the host is used as the setting holds it.
  return "https://" + host + "/api/client/Servicevarnokvoice/webphone_url?token=" + base::percent_encoded(token);
}

asio::awaitable<base::Result<Credentials>> request_handoff(std::string token) {
  const std::string url = handoff_url(base::setting(base::Setting::billing_host), token);
  auto response = co_await base::http_get(url, kHandoffTimeout);
  if (!response) co_return std::move(response).take_error();
  // A response with no body fails with the same decode error as an unreadable body.
  if (!response->body) co_return base::fail(std::string(base::kHttpDecodeError));
  const auto reply = read_handoff_response(*response->body);
  if (!reply) co_return base::fail(std::string(base::kHttpDecodeError));
  co_return credentials_from(*reply);
}

asio::awaitable<base::Result<base::Json>> cmd_handle_token(std::string token) {
  auto account = co_await request_handoff(std::move(token));
  if (!account) co_return std::move(account).take_error();
  if (auto stored = store_credentials(*account); !stored) co_return std::move(stored).take_error();
  co_return to_json(*account);
}

}  // namespace vn::provision
