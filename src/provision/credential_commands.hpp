#pragma once
// Page commands of the account record, run as tasks; each reads or writes the user's vault afresh.

#include <string>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::provision {

// Stores {domain, ext, pass}; null, or the vault's error text.
asio::awaitable<base::Result<base::Json>> cmd_save_credentials(const std::string& domain,
                                                               const std::string& ext,
                                                               const std::string& pass);

// The stored account as {"domain","extension","password"}; null when there is no readable record.
asio::awaitable<base::Result<base::Json>> cmd_load_saved_credentials();

// Deletes the record; null always.
asio::awaitable<base::Result<base::Json>> cmd_clear_credentials();

}  // namespace vn::provision
