#pragma once
// The engine's state: the events it tells the page and the page's names for its states, the
// shared state that every engine call goes through, and the once-set process-wide slot LINPHONE
// that holds it. Lock order: the core lock first, then the current-call lock, which is only ever
// held to copy, store or clear the handle.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <linphone/core.h>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "engine/audio_devices.hpp"
#include "engine/engine_objects.hpp"
#include "engine/registration_upkeep.hpp"

namespace vn::engine {

// What the engine tells the page, as the payload of "linphone:event". Every field is UTF-8 text,
// never null; a missing value is the empty text.

struct CallState {
  std::string state;
  std::string remote;
  std::string remote_display;
};

// `cause` says why a "failed" came: "refused" (the registrar refused the credentials: final, not
// retried), "untrusted" (the server's certificate was refused: retried) or "network" (anything
// else: retried); it is empty for every other state.
struct RegistrationState {
  std::string state;
  std::string message;
  std::string cause;
};

using LinphoneEvent = std::variant<CallState, RegistrationState>;

// One object: "type" (the variant name) first, then the variant's fields in declared order.
base::Json to_json(const LinphoneEvent& event);

// The page's names for the engine's call and registration states, and what each call state does
// to the current call.

enum class SlotAction { unchanged, set, clear };

struct CallStateName {
  std::string_view state;
  SlotAction slot;
};

// CALL_STATE_NAMES: every state outside the named rows is "unknown" and leaves the slot alone.
CallStateName call_state_name(LinphoneCallState state);

// REGISTRATION_STATE_NAMES: "none", "progress", "ok", "cleared", "failed", else "unknown".
std::string_view registration_state_name(LinphoneRegistrationState state);

// A process-wide slot that is set at most once and never cleared. Its value may be made on
// another thread after the slot has been claimed: readers that must have it wait for it, for a
// bounded time. Setting is safe against concurrent readers; once set, reading takes no lock.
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
  // The user's device picks; read and changed only with the core lock held.
  AudioDeviceChoice audio_choice;
  // The desktop's device changes, taken in on the engine thread.
  DeviceChanges device_changes;
  // The binding's care of the accounts; touched only under the core lock (commands, callbacks,
  // iterate step), so it has no lock of its own.
  RegistrationUpkeep upkeep;
  // Incoming calls refused because the phone takes none (RegistrationUpkeep::takes_calls), until
  // released; none of their states is reported. Under the core lock.
  std::set<LinphoneCall*> refused_calls;
  // Asks the network monitor for a fresh judgment, once it runs (set on the engine thread under the
  // core lock, called under it: a Connect is the user's retry).
  std::function<void()> judge_network;
  // A TLS handshake refused the server's certificate since the last registration state
  // (note_engine_error).
  std::atomic<bool> certificate_refused{false};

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
