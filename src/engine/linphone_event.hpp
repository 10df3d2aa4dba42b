#pragma once
// What the engine tells the page, as the payload of "linphone:event". Every field is UTF-8 text,
// never null; a missing value is the empty text.

#include <string>
#include <variant>

#include "base/json.hpp"

namespace vn::engine {

struct CallState {
  std::string state;
  std::string remote;
  std::string remote_display;
};

struct RegistrationState {
  std::string state;
  std::string message;
};

using LinphoneEvent = std::variant<CallState, RegistrationState>;

// One object: "type" (the variant name) first, then the variant's fields in declared order.
base::Json to_json(const LinphoneEvent& event);

}  // namespace vn::engine
