#pragma once
// Whether the SIP server can be reached, as the desktop's network monitor sees it: judged by the
// route to the server's address (so a server on loopback or the LAN counts with no default
// route), told at once where a program that polls learns of a lost or returned route seconds late.
// A name that does not resolve is no verdict (network_verdict.hpp): it is looked up again by
// itself until it does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vn::platform {

class NetworkMonitor {
 public:
  using Changed = std::function<void(bool reachable)>;

  // Starts watching on a thread of its own whether `host` (a name or an address) at `port` can
  // be reached. `changed` is called on that thread: with the state first found, then each time
  // the reachability changes, and with true again when the server is found after lookups of its
  // name that did not answer (its return). Nothing is told while the name does not resolve.
  NetworkMonitor(std::string host, std::uint16_t port, Changed changed);
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // Asks for a fresh judgment now (a user's retry); returns at once, from any thread.
  void judge_again();

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vn::platform
