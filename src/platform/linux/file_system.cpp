#include "platform/file_system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.hpp"
#include "platform/system_error.hpp"

namespace vn::platform {

namespace {

base::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(system_error_text(errno));
    if (n == 0) return base::fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

base::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // The folder may be shared with other users (/tmp): a link planted at the name is not followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::fail(system_error_text(errno));
  auto written = write_all(fd, bytes);
  ::close(fd);
  return written;
}

std::string path_text(const std::filesystem::path& path) { return base::utf8_lossy(path.native()); }

}  // namespace vn::platform
