#pragma once
// A process-wide slot that is set at most once and never cleared. Setting is safe against
// concurrent readers; once set, reading takes no lock.

#include <atomic>
#include <memory>
#include <utility>

namespace vn::engine {

template <class T>
class OnceSlot {
 public:
  // Stores the value; false (and the value dropped) when the slot was set before.
  bool set(std::shared_ptr<T> value) {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return false;
    value_ = std::move(value);
    ready_.store(true, std::memory_order_release);
    return true;
  }

  // The value, or null while the slot is unset.
  std::shared_ptr<T> get() const {
    if (!ready_.load(std::memory_order_acquire)) return nullptr;
    return value_;
  }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::shared_ptr<T> value_;  // written once, before ready_ is published
};

}  // namespace vn::engine
