#pragma once

namespace vn::app {

// The process from its entry to the running window loop; returns never. The process ends with
// code 0 when the window closes, or with code 101 on a start-up failure.
[[noreturn]] void run();

}  // namespace vn::app
