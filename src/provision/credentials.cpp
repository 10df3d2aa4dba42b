#include "provision/credentials.hpp"

#include "platform/credential_vault.hpp"
#include "provision/credential_store.hpp"

namespace vn::provision {

base::Json to_json(const Credentials& c) {
  base::Json j = base::Json::object();
  j["domain"] = c.domain;
  j["extension"] = c.extension;
  j["password"] = c.password;
  return j;
}

base::Result<void> store_credentials(const Credentials& c) {
  const auto vault = platform::system_credential_vault();
  return store_credentials(*vault, c);
}

}  // namespace vn::provision
