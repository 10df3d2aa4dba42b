#include "engine/state.hpp"

#include "engine/once_slot.hpp"

namespace vn::engine {

namespace {
OnceSlot<LinphoneState> LINPHONE;
}  // namespace

std::shared_ptr<LinphoneState> linphone() { return LINPHONE.wait_for(ENGINE_START_WAIT); }

std::shared_ptr<LinphoneState> stored_linphone() { return LINPHONE.get(); }

bool linphone_claimed() { return LINPHONE.claimed(); }

base::Result<void> claim_linphone() {
  if (!LINPHONE.claim()) return base::fail("LINPHONE already initialized");
  return {};
}

void fill_linphone(std::shared_ptr<LinphoneState> state) { LINPHONE.fill(std::move(state)); }

void abandon_linphone() { LINPHONE.abandon(); }

}  // namespace vn::engine
