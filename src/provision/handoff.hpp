#pragma once
// The token hand-off with the billing service: the sign-in token is traded over HTTPS for the
// SIP account (its reply is read by handoff_reply), and the page command that signs the user in
// with a token from the provider's portal stores what it brings.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"
#include "provision/credentials.hpp"
#include "provision/handoff_reply.hpp"

namespace vn::provision {

// The whole exchange, from the start of the request to the last byte of the body.
inline constexpr std::chrono::milliseconds kHandoffTimeout{10'000};

// "https://" + host + the hand-off path + "?token=" + the token, each byte of it outside
// A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hexadecimal).
std::string handoff_url(const std::string& host, const std::string& token);

// Asks the billing service (the billing_host setting) for the account that the token stands
// for. The HTTP status is not judged: every reply's body is read as a HandoffResponse. Errors:
// the HTTP client's texts (never with the query), "error decoding response body", the
// service's own error or "Handoff failed", "Missing domain", "Missing extension",
// "Missing password". Touches nothing but the network.
asio::awaitable<base::Result<Credentials>> request_handoff(std::string token);

// The page command, run as a task. Trades the token for the account (request_handoff), stores it
// (store_credentials), then answers with it as {"domain", "extension", "password"}. Rejects with
// the hand-off's text, or the store's, in which case nothing is answered as stored. The token is
// taken by value: the body may start after the caller's copy is gone.
asio::awaitable<base::Result<base::Json>> cmd_handle_token(std::string token);

}  // namespace vn::provision
