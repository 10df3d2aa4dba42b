#pragma once
// Wakes a watch's thread from the system's notices, which arrive on threads of the system's own:
// a notice only marks that something changed, so a burst of them costs one wake.

#include <condition_variable>
#include <mutex>

namespace vn::platform::win32 {

class Wakeup {
 public:
  void notice() {
    {
      const std::lock_guard lock(mutex_);
      noticed_ = true;
    }
    wake_.notify_one();
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
  }

  // Waits for a notice since the last wait (true) or for stop (false).
  bool wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return noticed_ || stopping_; });
    noticed_ = false;
    return !stopping_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool noticed_ = false;
  bool stopping_ = false;
};

}  // namespace vn::platform::win32
