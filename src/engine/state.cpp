#include "engine/state.hpp"

#include "engine/once_slot.hpp"

namespace vn::engine {

namespace {
OnceSlot<LinphoneState> LINPHONE;
}  // namespace

std::shared_ptr<LinphoneState> linphone() { return LINPHONE.get(); }

base::Result<void> set_linphone(std::shared_ptr<LinphoneState> state) {
  if (!LINPHONE.set(std::move(state))) return base::fail("LINPHONE already initialized");
  return {};
}

}  // namespace vn::engine
