/*
 * Drives every HTTP transfer on one thread through a curl multi handle. start queues a transfer
 * under mutex_ and wakes the poll. Each pass of the loop moves queued transfers into active_, lets
 * curl perform, then gives each finished transfer its result through on_done on this thread.
 * incoming_ and stopping_ are shared under mutex_, while active_ belongs to the loop.
 */
#include "base/http_io_thread.hpp"

#include <string>
#include <utility>

namespace vn::base {

namespace {
// curl needs its global state before the first handle and after the last one.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
CurlGlobal& curl_global() {
  static CurlGlobal global;
  return global;
}
}  // namespace

HttpIoThread& HttpIoThread::instance() {
  // curl's global state is constructed first, so as a static it is destroyed after the I/O thread.
  curl_global();
  static HttpIoThread io;
  return io;
}

HttpIoThread::HttpIoThread() : multi_(curl_multi_init()), thread_([this] { run(); }) {}

HttpIoThread::~HttpIoThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes the poll so the loop sees stopping_ without waiting up to 60 s.
  curl_multi_wakeup(multi_.get());
  thread_.join();
  for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_.get(), easy);
  active_.clear();
}

void HttpIoThread::start(std::unique_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_.get());
}

void HttpIoThread::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    take_new_transfers();
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    complete_finished_transfers();
    // Wakes for socket activity, curl's own timers, or start() and the destructor.
    curl_multi_poll(multi_.get(), nullptr, 0, 60'000, nullptr);
  }
}

void HttpIoThread::take_new_transfers() {
  std::vector<std::unique_ptr<HttpTransfer>> fresh;
  {
    std::lock_guard lock(mutex_);
    fresh.swap(incoming_);
  }
  for (auto& t : fresh) {
    CURL* easy = t->handle();
    if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
      // A refused handle still gets a result, CURLE_FAILED_INIT, so its awaiter is not left
      // waiting.
      t->on_done(t->finish(CURLE_FAILED_INIT));
      continue;
    }
    active_.emplace(easy, std::move(t));
  }
}

void HttpIoThread::complete_finished_transfers() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    auto it = active_.find(easy);
    if (it == active_.end()) continue;
    std::unique_ptr<HttpTransfer> t = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_.get(), easy);
    auto result = t->finish(code);
    // The transfer is freed before on_done runs.
    auto done = std::move(t->on_done);
    t.reset();
    done(std::move(result));
  }
}

}  // namespace vn::base
