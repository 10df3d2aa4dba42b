#include "platform/network_monitor.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/network_verdict.hpp"
#include "platform/win32/wakeup.hpp"

namespace vn::platform {

namespace {

// The socket library for the name lookups of one thread.
class Winsock {
 public:
  Winsock() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started_) WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;

 private:
  bool started_ = false;
};

struct AddressesFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// A registration for the system's notices of a change; cancelling it waits for a notice that
// is being delivered.
class ChangeNotice {
 public:
  // `subscribe` is called with the handle to fill and gives the system's answer.
  template <class Subscribe>
  explicit ChangeNotice(Subscribe subscribe) {
    if (subscribe(&handle_) != NO_ERROR) handle_ = nullptr;
  }
  ~ChangeNotice() {
    if (handle_ != nullptr) CancelMibChangeNotify2(handle_);
  }
  ChangeNotice(const ChangeNotice&) = delete;
  ChangeNotice& operator=(const ChangeNotice&) = delete;

 private:
  HANDLE handle_ = nullptr;
};

// The server's addresses, looked up on a thread of its own so that a lookup that does not answer
// (getaddrinfo sets no limit of its own) is given up after LOOKUP_LIMIT: that thread then ends
// by itself when the system's lookup does, holding only what it shares with this one.
struct Resolved {
  Lookup lookup = Lookup::timed_out;
  std::unique_ptr<addrinfo, AddressesFree> addresses;
};

Resolved resolve(const std::string& host, std::uint16_t port) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Resolved> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, service = std::to_string(port)] {
    const Winsock winsock;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    Resolved result;
    result.lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0 ? Lookup::answered : Lookup::failed;
    result.addresses.reset(found);
    {
      const std::lock_guard lock(shared->mutex);
      shared->result = std::move(result);
    }
    shared->done.notify_one();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, LOOKUP_LIMIT, [&] { return shared->result.has_value(); })) return {};
  return std::move(*shared->result);
}

// Whether the system has a route to one of the addresses.
bool routed(const addrinfo* addresses) {
  for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    DWORD interface_index = 0;
    if (GetBestInterfaceEx(a->ai_addr, &interface_index) == NO_ERROR) return true;
  }
  return false;
}

}  // namespace

// The system's notices of route and interface changes, and a call of judge_again, mark the state
// for the watch's thread to judge again; the verdict's rules (network_verdict.hpp) decide what is
// told and when the server is judged again by itself.
struct NetworkMonitor::Watch {
  std::string host;
  std::uint16_t port;
  Changed changed;
  win32::Wakeup wakeup;
  std::thread thread;

  static void WINAPI on_route(void* self, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) {
    static_cast<Watch*>(self)->wakeup.notice();
  }

  static void WINAPI on_interface(void* self, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    static_cast<Watch*>(self)->wakeup.notice();
  }

  void run() {
    const Winsock winsock;
    // Registered before the first judgement, so that no change between the two goes unseen.
    const ChangeNotice routes([this](HANDLE* h) { return NotifyRouteChange2(AF_UNSPEC, on_route, this, FALSE, h); });
    const ChangeNotice interfaces(
        [this](HANDLE* h) { return NotifyIpInterfaceChange(AF_UNSPEC, on_interface, this, FALSE, h); });
    NetworkVerdict verdict;
    for (;;) {
      const Resolved resolved = resolve(host, port);
      const NetworkVerdict::Step step = verdict.judged(resolved.lookup, routed(resolved.addresses.get()));
      if (step.tell) changed(*step.tell);
      if (!(step.judge_again ? wakeup.wait_for(*step.judge_again) : wakeup.wait())) return;
    }
  }
};

NetworkMonitor::NetworkMonitor(std::string host, std::uint16_t port, Changed changed)
    : watch_(std::make_unique<Watch>()) {
  watch_->host = std::move(host);
  watch_->port = port;
  watch_->changed = std::move(changed);
  watch_->thread = std::thread([watch = watch_.get()] { watch->run(); });
}

void NetworkMonitor::judge_again() { watch_->wakeup.notice(); }

NetworkMonitor::~NetworkMonitor() {
  watch_->wakeup.stop();
  watch_->thread.join();
}

}  // namespace vn::platform
