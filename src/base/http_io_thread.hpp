#pragma once
// The one thread that drives every HTTP transfer through curl's multi interface. Created on
// first use and kept until the process ends, like the task runtime.

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/http_transfer.hpp"

namespace vn::base {

class HttpIoThread {
 public:
  static HttpIoThread& instance();

  HttpIoThread(const HttpIoThread&) = delete;
  HttpIoThread& operator=(const HttpIoThread&) = delete;
  ~HttpIoThread();

  // Takes the transfer over and runs it; its on_done is called on this thread when it ends.
  void start(std::unique_ptr<HttpTransfer> transfer);

 private:
  HttpIoThread();
  void run();
  void take_new_transfers();
  void complete_finished_transfers();

  CurlMulti multi_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<HttpTransfer>> incoming_;
  bool stopping_ = false;
  // Touched by the I/O thread only.
  std::map<CURL*, std::unique_ptr<HttpTransfer>> active_;
  std::thread thread_;
};

}  // namespace vn::base
