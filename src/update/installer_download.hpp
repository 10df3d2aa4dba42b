#pragma once
// The download of the installer that the manifest names, held whole in memory.

#include <chrono>
#include <cstddef>
#include <string>

#include <asio/awaitable.hpp>

#include "base/http.hpp"
#include "base/result.hpp"

namespace vn::update {

// An installer is at most 128 MiB, and a download that moves slower than 4 KB/s for a minute
// (the server silent included) is given up.
inline const base::HttpLimits kDownloadLimits{
    .max_body_bytes = std::size_t{128} << 20,
    .low_speed_bytes_per_second = 4096,
    .low_speed_time = std::chrono::seconds(60),
};

// GET of url within the limits; the body whatever the status. Errors: "download request failed: "
// or "download read failed: ", each followed by the HTTP client's text.
asio::awaitable<base::Result<std::string>> download_installer(std::string url, base::HttpLimits limits);

}  // namespace vn::update
