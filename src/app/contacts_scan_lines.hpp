#pragma once
// Reading the contacts scan's output into WinContact records: plain C++, apart from the
// command and its OpenSSL base64, so that the Windows build compiles it too.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace vn::app {

// One contact found by the scan, both texts exactly as the script printed them.
struct WinContact {
  std::string name;
  std::string number;
};

base::Json to_json(const WinContact& contact);

// Reads the script's standard output (any bytes; invalid UTF-8 becomes U+FFFD) one line at a
// time. A line counts when, trimmed, it is one strict JSON object with the string members
// "name" and "number" (other members ignored, no member given twice, nothing after it) and a
// number that is not blank; a contact whose trimmed number came before is left out.
std::vector<WinContact> read_contact_lines(std::string_view output);

}  // namespace vn::app
