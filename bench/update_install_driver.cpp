// Runs one cmd_install_update with the settings of the environment, as the application would.
// A successful install ends this process with code 0; one that answers prints the answer, then
// the process's peak resident size in KiB on a line of its own, and exits with 3.

#include <cstdio>
#include <fstream>
#include <string>
#include <exception>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "update/update_commands.hpp"

int main() {
  asio::io_context io;
  std::optional<vn::base::Result<vn::base::Json>> answer;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { answer.emplace(co_await vn::update::cmd_install_update()); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  if (answer) std::printf("%s\n", *answer ? (*answer)->dump().c_str() : answer->error().c_str());
  // VmHWM starts afresh with this program; ru_maxrss would count the peak of the process that
  // forked it too.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) std::printf("%ld\n", std::stol(line.substr(6)));
  return 3;
}
