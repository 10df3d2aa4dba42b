#pragma once
// The page command that signs the user in with a token from the provider's portal.

#include <string>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::provision {

// Run as a task. Trades the token for the account (request_handoff), stores it
// (store_credentials), then answers with it as {"domain", "extension", "password"}. Rejects with
// the hand-off's text, or the store's, in which case nothing is answered as stored. The token is
// taken by value: the body may start after the caller's copy is gone.
asio::awaitable<base::Result<base::Json>> cmd_handle_token(std::string token);

}  // namespace vn::provision
