#pragma once
// The one SIP account record and its store in the system's credential vault.

#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::provision {

struct Credentials {
  std::string domain;
  std::string extension;
  std::string password;
};

// {"domain":…,"extension":…,"password":…} in this order.
base::Json to_json(const Credentials& c);

// The one writer of the credential record: replaces whatever record was stored.
base::Result<void> store_credentials(const Credentials& c);

}  // namespace vn::provision
