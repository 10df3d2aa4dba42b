/*
 * Page commands that save, load and clear the stored account, each answering the page with JSON:
 * null on success or when nothing is stored, and the account object on a load. Load and clear each
 * open a fresh system vault.
 */
#include "provision/credential_commands.hpp"

#include "platform/credential_vault.hpp"
#include "provision/credentials.hpp"

namespace vn::provision {

asio::awaitable<base::Result<base::Json>> cmd_save_credentials(const std::string& domain,
                                                               const std::string& ext,
                                                               const std::string& pass) {
  auto stored = store_credentials(Credentials{domain, ext, pass});
  if (!stored) co_return std::move(stored).take_error();
  co_return base::Json();
}

asio::awaitable<base::Result<base::Json>> cmd_load_saved_credentials() {
  const auto vault = platform::system_credential_vault();
  auto account = load_credentials(*vault);
  if (!account) co_return std::move(account).take_error();
  // A vault with no readable record is a success with no account, and is answered as null rather
  // than as an error.
  if (!*account) co_return base::Json();
  co_return to_json(**account);
}

asio::awaitable<base::Result<base::Json>> cmd_clear_credentials() {
  const auto vault = platform::system_credential_vault();
  clear_credentials(*vault);
  co_return base::Json();
}

}  // namespace vn::provision
