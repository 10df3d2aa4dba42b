#pragma once
// The page's two update commands.

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vn::update {

// The installer's file name in the temporary folder; every install writes it afresh.
inline constexpr std::string_view UPDATE_SETUP_FILE = "VarnokPhone-update-setup.exe";

// The answer of the check, serialised with its keys in this order.
struct UpdateInfo {
  bool available = false;
  std::string current;
  std::string latest;
  std::string url;
  std::string notes;
};

base::Json to_json(const UpdateInfo& info);

// What the manifest says against the running version; values that are missing or not strings
// read as empty texts.
UpdateInfo update_info_from(const base::Json& manifest);

// Fetches the manifest and resolves with its UpdateInfo; rejects with the HTTP client's text.
asio::awaitable<base::Result<base::Json>> cmd_check_update();

// Fetches the manifest, downloads the installer it names, verifies its signature, saves it in
// the temporary folder, starts it elevated and ends the process: it answers only when one of
// these steps fails.
asio::awaitable<base::Result<base::Json>> cmd_install_update();

}  // namespace vn::update
