#include "engine/setup.hpp"

namespace vn::engine {

base::Result<void> setup_app(shell::AppHandle&) { return {}; }

}  // namespace vn::engine
