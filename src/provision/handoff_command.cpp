/*
 * Page command that fetches the account for a token, stores it in the system vault and answers
 * with it as JSON; if the store fails, the store's error is returned in place of the account.
 */
#include "provision/handoff_command.hpp"

#include <utility>

#include "provision/credentials.hpp"
#include "provision/handoff.hpp"

namespace vn::provision {

asio::awaitable<base::Result<base::Json>> cmd_handle_token(std::string token) {
  auto account = co_await request_handoff(std::move(token));
  if (!account) co_return std::move(account).take_error();
  if (auto stored = store_credentials(*account); !stored) co_return std::move(stored).take_error();
  co_return to_json(*account);
}

}  // namespace vn::provision
