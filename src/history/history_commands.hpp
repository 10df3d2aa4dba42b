#pragma once
// Page commands of the call history, run as tasks; both use the connection in `DB`.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::history {

// Appends one finished call stamped with the current time; null.
asio::awaitable<base::Result<base::Json>> cmd_log_call(const std::string& remote, std::int64_t duration,
                                                       const std::string& direction);

// The newest 100 calls as an array of `CallRecord`, newest first.
asio::awaitable<base::Result<base::Json>> cmd_get_history();

}  // namespace vn::history
