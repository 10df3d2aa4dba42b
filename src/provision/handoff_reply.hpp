#pragma once
// The billing service's reply to a token hand-off, read strictly and judged. Plain C++ (no
// network, no runtime), so the Windows build compiles it as well.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {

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

}  // namespace vn::provision
