#pragma once
// Wakes a watch's thread from the system's notices, which arrive on threads of the system's own:
// a notice only marks that something changed, so a burst of them costs one wake.

#include <chrono>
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

  // As wait(), but a pause of `at_most` with no notice also ends it (true).
  bool wait_for(std::chrono::milliseconds at_most) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, at_most, [&] { return noticed_ || stopping_; });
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
