/*
 * Turns an engine event into the page's JSON object, with std::visit choosing the ToJson overload
 * of whichever alternative the variant holds.
 */
#include "engine/linphone_event.hpp"

namespace vn::engine {

namespace {
struct ToJson {
  base::Json operator()(const CallState& e) const {
    return {{"type", "CallState"}, {"state", e.state}, {"remote", e.remote}, {"remote_display", e.remote_display}};
  }
  base::Json operator()(const RegistrationState& e) const {
    return {{"type", "RegistrationState"}, {"state", e.state}, {"message", e.message}};
  }
};
}  // namespace

base::Json to_json(const LinphoneEvent& event) { return std::visit(ToJson{}, event); }

}  // namespace vn::engine
