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
    // Never destroyed, not even at exit: the value must outlive the runtime's tasks, which run
    // until the process ends.
    value_.store(new std::shared_ptr<T>(std::move(value)), std::memory_order_release);
    return true;
  }

  // The value, or null while the slot is unset.
  std::shared_ptr<T> get() const {
    const std::shared_ptr<T>* v = value_.load(std::memory_order_acquire);
    return v ? *v : nullptr;
  }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<std::shared_ptr<T>*> value_{nullptr};
};

}  // namespace vn::engine
