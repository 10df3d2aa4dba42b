/*
 * Awaits one GET and unwraps it in two stages: first a failed request, then a body that could not
 * be read whole, each with its own prefix.
 */
#include "update/installer_download.hpp"

#include <utility>

namespace vn::update {

asio::awaitable<base::Result<std::string>> download_installer(std::string url, base::HttpLimits limits) {
  auto response = co_await base::http_get(std::move(url), limits);
  if (!response) co_return base::fail("download request failed: " + response.error());
  if (!response->body) co_return base::fail("download read failed: " + response->body.error());
  co_return std::move(*response->body);
}

}  // namespace vn::update
