#pragma once
// A process-wide slot that is set at most once and never cleared. Its value may be made on
// another thread after the slot has been claimed: readers that must have it wait for it, for a
// bounded time. Setting is safe against concurrent readers; once set, reading takes no lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace vn::engine {

template <class T>
class OnceSlot {
 public:
  // Reserves the slot for a value still being made; false when it was claimed before.
  bool claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }

  // Stores the value of a claim.
  void fill(std::shared_ptr<T> value) {
    // Never destroyed, not even at exit: the value must outlive the threads and tasks that use
    // it, which run until the process ends.
    value_.store(new std::shared_ptr<T>(std::move(value)), std::memory_order_release);
    settle();
  }

  // Gives up a claim whose value could not be made; waiting readers get nothing.
  void abandon() { settle(); }

  bool claimed() const { return claimed_.load(std::memory_order_acquire); }

  // The value, or null while the slot is unset. Never waits.
  std::shared_ptr<T> get() const {
    const std::shared_ptr<T>* v = value_.load(std::memory_order_acquire);
    return v ? *v : nullptr;
  }

  // The value; while it is claimed but not yet filled, waits for it at most `limit`. Null when
  // the slot was never claimed, the claim was abandoned or the time ran out.
  std::shared_ptr<T> wait_for(std::chrono::milliseconds limit) {
    if (auto v = get(); v || !claimed()) return v;
    std::unique_lock lock(mutex_);
    settled_cv_.wait_for(lock, limit, [&] { return settled_; });
    return get();
  }

 private:
  void settle() {
    {
      std::lock_guard lock(mutex_);
      settled_ = true;
    }
    settled_cv_.notify_all();
  }

  std::atomic<bool> claimed_{false};
  std::atomic<std::shared_ptr<T>*> value_{nullptr};
  std::mutex mutex_;
  std::condition_variable settled_cv_;
  bool settled_ = false;
};

}  // namespace vn::engine
