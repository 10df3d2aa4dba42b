#pragma once
// Whether the SIP server can be reached, as the desktop's network monitor sees it: judged by the
// route to the server's address (so a server on loopback or the LAN counts with no default
// route), told at once where a program that polls learns of a lost or returned route seconds late.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vn::platform {

class NetworkMonitor {
 public:
  using Changed = std::function<void(bool reachable)>;

  // Starts watching on a thread of its own whether `host` (a name or an address) at `port` can
  // be reached. `changed` is called on that thread: once with the state at start, then each time
  // the reachability changes.
  NetworkMonitor(std::string host, std::uint16_t port, Changed changed);
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vn::platform
