#pragma once
// Helpers for tests that run against the session's secret store.

#include <stdio.h>

#include <future>
#include <string>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vn::provision::test {

// Runs a command body on the runtime and waits for its answer.
inline base::Result<base::Json> run(asio::awaitable<base::Result<base::Json>> task) {
  std::promise<base::Result<base::Json>> answer;
  base::spawn([](asio::awaitable<base::Result<base::Json>> t,
                 std::promise<base::Result<base::Json>>& a) -> asio::awaitable<void> {
    a.set_value(co_await std::move(t));
  }(std::move(task), answer));
  return answer.get_future().get();
}

// The standard output of a shell command.
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace vn::provision::test
