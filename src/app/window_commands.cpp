/*
 * Turns the shell's window calls into command answers: success becomes an empty Json, and a
 * failure passes the shell's error on unchanged.
 */
#include "app/window_commands.hpp"

#include <utility>

namespace vn::app {

namespace {

base::Result<base::Json> answer(base::Result<void> done) {
  if (!done) return std::move(done).take_error();
  return base::Json();
}

}  // namespace

base::Result<base::Json> cmd_set_always_on_top(shell::Window& window, bool on) {
  return answer(window.set_always_on_top(on));
}

base::Result<base::Json> cmd_set_mini(shell::Window& window, bool on) {
  const WindowSize size = on ? MINI_SIZE : NORMAL_SIZE;
  return answer(window.set_inner_size(size.width, size.height));
}

}  // namespace vn::app
