#include "app/invoke_handler.hpp"

namespace vn::app {

bool invoke_handler(shell::Invoke&) { return false; }

}  // namespace vn::app
