#pragma once
// The engine's shared state and the process-wide slot that holds it. Lock order: the core lock
// first, then the current-call lock, which is only ever held to copy, store or clear the handle.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <linphone/core.h>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "engine/linphone_event.hpp"

namespace vn::engine {

// A value reachable only through a held lock.
template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(std::mutex& m, T& v) : lock_(m), value_(v) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  explicit Guarded(T value) : value_(std::move(value)) {}
  Access lock() { return Access(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

struct LinphoneState {
  base::Sender<LinphoneEvent> event_tx;
  Guarded<LinphoneCore*> core;
  // The call the call commands act on; no reference is taken on it.
  Guarded<std::optional<LinphoneCall*>> current_call;

  LinphoneState(base::Sender<LinphoneEvent> tx, LinphoneCore* c)
      : event_tx(std::move(tx)), core(c), current_call(std::nullopt) {}
};

// The slot LINPHONE: the state, or null while set-up has not stored it. Lock-free to read.
std::shared_ptr<LinphoneState> linphone();

// Stores the state once; a second store fails with "LINPHONE already initialized".
base::Result<void> set_linphone(std::shared_ptr<LinphoneState> state);

}  // namespace vn::engine
