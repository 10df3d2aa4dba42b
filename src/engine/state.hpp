#pragma once
// The engine's shared state and the process-wide slot that holds it. Lock order: the core lock
// first, then the current-call lock, which is only ever held to copy, store or clear the handle.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <linphone/core.h>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "engine/linphone_event.hpp"
#include "engine/sip_object_pool.hpp"

namespace vn::engine {

// Nothing held beside the lock.
struct NoScope {};

// A value reachable only through a held lock. While the lock is held, a `Scope` lives too: made
// once the lock is taken, ended before it is released.
template <class T, class Scope = NoScope>
class Guarded {
 public:
  class Access {
   public:
    Access(std::mutex& m, T& v) : lock_(m), value_(v) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Scope scope_;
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
  // Every engine call is made under this lock, from whichever thread, with a pool for the SIP
  // stack's temporary objects that is emptied when the lock is released.
  Guarded<LinphoneCore*, SipObjectPool> core;
  // The call the call commands act on; no reference is taken on it.
  Guarded<std::optional<LinphoneCall*>> current_call;

  LinphoneState(base::Sender<LinphoneEvent> tx, LinphoneCore* c)
      : event_tx(std::move(tx)), core(c), current_call(std::nullopt) {}
};

// How long a command waits for an engine whose set-up has begun but not finished.
inline constexpr std::chrono::milliseconds ENGINE_START_WAIT{10000};

// The slot LINPHONE: the state, or null while set-up has not stored it. While the engine thread
// is still creating the core, waits for it (ENGINE_START_WAIT at most): a command that arrives
// early is served, not refused. Lock-free once set.
std::shared_ptr<LinphoneState> linphone();

// The slot's state without waiting: for the engine callbacks, which run on the engine thread
// itself while it starts the core.
std::shared_ptr<LinphoneState> stored_linphone();

// True once set-up has begun, whether or not the state is stored yet.
bool linphone_claimed();

// Reserves the slot for the engine that set-up is about to start; fails with
// "LINPHONE already initialized" when set-up has run before.
base::Result<void> claim_linphone();

// Stores the state of the claimed slot, or gives the claim up when the engine did not start.
void fill_linphone(std::shared_ptr<LinphoneState> state);
void abandon_linphone();

}  // namespace vn::engine
