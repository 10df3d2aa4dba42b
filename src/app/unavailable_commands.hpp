#pragma once
// Bodies of commands whose subsystem this build does not carry: they reject with a plain text
// after their arguments have been decoded like any other command's.

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::app {

inline constexpr const char* kUnavailable = "this command is not available in this build";

template <class... A>
asio::awaitable<base::Result<base::Json>> unavailable_task(A...) {
  co_return base::fail(kUnavailable);
}

}  // namespace vn::app
