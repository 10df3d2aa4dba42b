#pragma once
// Version comparison for the update check. Depends on nothing but the standard library.

#include <string_view>

namespace vn::update {

// True when `latest` names a newer version than `current`. Each text is split at every "." and
// each part, trimmed of Unicode white space, is read as an unsigned 32-bit decimal number (an
// optional "+", then one or more digits); parts that do not read so are dropped. The lists
// compare element by element, and a list that is a prefix of the other is the smaller one.
bool is_newer_version(std::string_view latest, std::string_view current);

}  // namespace vn::update
