#pragma once
// Whether the machine can reach a network, as the desktop's network monitor sees it (on Linux
// GLib's, which follows the kernel's routes through netlink): told at once, where a program that
// polls learns of a lost or returned route seconds late.

#include <functional>
#include <memory>

namespace vn::platform {

class NetworkMonitor {
 public:
  using Changed = std::function<void(bool available)>;

  // Starts watching on a thread of its own. `changed` is called on that thread: once with the
  // state at start, then each time the availability changes (not on other route changes).
  explicit NetworkMonitor(Changed changed);
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vn::platform
