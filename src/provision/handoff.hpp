#pragma once
// The token hand-off with the billing service: the sign-in token is traded over HTTPS for the
// SIP account. The service's reply is read strictly and judged here, and the page command that
// signs the user in with a token from the provider's portal stores what it brings.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {

// The whole exchange, from the start of the request to the last byte of the body.
inline constexpr std::chrono::milliseconds kHandoffTimeout{10'000};

// "https://" + host + the hand-off path + "?token=" + the token, each byte of it outside
// A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hexadecimal).
std::string handoff_url(const std::string& host, const std::string& token);

// The billing service's reply to a token hand-off. An absent member and a null one both read as
// no value.
struct HandoffResponse {
  bool ok = false;
  std::optional<std::string> domain;
  std::optional<std::string> extension;
  std::optional<std::string> password;
  std::optional<std::string> error;
};

// The body as one HandoffResponse: a JSON object (members in any order, `ok` a required boolean,
// `domain`, `extension`, `password`, `error` each a string or null, none of the five repeated,
// other members skipped) or an array of exactly these five in that order; white space around
// the value and nothing else. Nothing when the body is not such a reply.
std::optional<HandoffResponse> read_handoff_response(std::string_view body);

// The account the reply carries, or the reason it carries none: the service's error (or
// "Handoff failed") when `ok` is false, else the first of domain, extension, password missing.
base::Result<Credentials> credentials_from(const HandoffResponse& reply);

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
