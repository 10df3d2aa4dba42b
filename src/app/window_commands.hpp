#pragma once
// The page commands that act on the window whose page sent them.

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace vn::app {

struct WindowSize {
  int width;
  int height;
};

// Inner sizes in logical pixels: the compact bar, and the normal size of the window "main".
inline constexpr WindowSize MINI_SIZE{320, 118};
inline constexpr WindowSize NORMAL_SIZE{380, 680};

// Sets the window's always-on-top state; rejects with the shell's text when that fails.
base::Result<base::Json> cmd_set_always_on_top(shell::Window& window, bool on);

// Gives the window the inner size MINI_SIZE (on) or NORMAL_SIZE (off) and changes nothing else;
// rejects with the shell's text when that fails.
base::Result<base::Json> cmd_set_mini(shell::Window& window, bool on);

}  // namespace vn::app
