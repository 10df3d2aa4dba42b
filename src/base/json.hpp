#pragma once
// The JSON value type used across the application: object members keep their insertion order,
// so records serialise with their keys in the order they are declared.

#include <nlohmann/json.hpp>

namespace vn::base {

using Json = nlohmann::ordered_json;

}  // namespace vn::base
