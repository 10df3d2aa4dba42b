#include "platform/desktop_audio.hpp"

#include <dlfcn.h>

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <pulse/pulseaudio.h>

namespace vn::platform {

namespace {

// The sound server's client library, loaded on first use: the engine brings it into the process
// with itself, so the application does not load it (and what it pulls in) at start.
struct Pulse {
  decltype(&pa_mainloop_new) mainloop_new;
  decltype(&pa_mainloop_get_api) mainloop_get_api;
  decltype(&pa_mainloop_prepare) mainloop_prepare;
  decltype(&pa_mainloop_poll) mainloop_poll;
  decltype(&pa_mainloop_dispatch) mainloop_dispatch;
  decltype(&pa_mainloop_free) mainloop_free;
  decltype(&pa_context_new) context_new;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_context_get_server_info) context_get_server_info;
  decltype(&pa_context_get_sink_info_by_name) context_get_sink_info_by_name;
  decltype(&pa_context_get_source_info_by_name) context_get_source_info_by_name;
  decltype(&pa_operation_get_state) operation_get_state;
  decltype(&pa_operation_unref) operation_unref;
  decltype(&pa_threaded_mainloop_new) threaded_mainloop_new;
  decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api;
  decltype(&pa_threaded_mainloop_start) threaded_mainloop_start;
  decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop;
  decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock;
  decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock;
  decltype(&pa_threaded_mainloop_free) threaded_mainloop_free;
  decltype(&pa_context_set_state_callback) context_set_state_callback;
  decltype(&pa_context_set_subscribe_callback) context_set_subscribe_callback;
  decltype(&pa_context_subscribe) context_subscribe;
};

template <class F>
bool bind(void* library, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

std::optional<Pulse> load_pulse() {
  void* library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_LOCAL);  // kept for the process's life
  if (library == nullptr) return std::nullopt;
  Pulse p{};
  const bool all = bind(library, p.mainloop_new, "pa_mainloop_new") &&
                   bind(library, p.mainloop_get_api, "pa_mainloop_get_api") &&
                   bind(library, p.mainloop_prepare, "pa_mainloop_prepare") &&
                   bind(library, p.mainloop_poll, "pa_mainloop_poll") &&
                   bind(library, p.mainloop_dispatch, "pa_mainloop_dispatch") &&
                   bind(library, p.mainloop_free, "pa_mainloop_free") &&
                   bind(library, p.context_new, "pa_context_new") &&
                   bind(library, p.context_connect, "pa_context_connect") &&
                   bind(library, p.context_get_state, "pa_context_get_state") &&
                   bind(library, p.context_disconnect, "pa_context_disconnect") &&
                   bind(library, p.context_unref, "pa_context_unref") &&
                   bind(library, p.context_get_server_info, "pa_context_get_server_info") &&
                   bind(library, p.context_get_sink_info_by_name, "pa_context_get_sink_info_by_name") &&
                   bind(library, p.context_get_source_info_by_name, "pa_context_get_source_info_by_name") &&
                   bind(library, p.operation_get_state, "pa_operation_get_state") &&
                   bind(library, p.operation_unref, "pa_operation_unref") &&
                   bind(library, p.threaded_mainloop_new, "pa_threaded_mainloop_new") &&
                   bind(library, p.threaded_mainloop_get_api, "pa_threaded_mainloop_get_api") &&
                   bind(library, p.threaded_mainloop_start, "pa_threaded_mainloop_start") &&
                   bind(library, p.threaded_mainloop_stop, "pa_threaded_mainloop_stop") &&
                   bind(library, p.threaded_mainloop_lock, "pa_threaded_mainloop_lock") &&
                   bind(library, p.threaded_mainloop_unlock, "pa_threaded_mainloop_unlock") &&
                   bind(library, p.threaded_mainloop_free, "pa_threaded_mainloop_free") &&
                   bind(library, p.context_set_state_callback, "pa_context_set_state_callback") &&
                   bind(library, p.context_set_subscribe_callback, "pa_context_set_subscribe_callback") &&
                   bind(library, p.context_subscribe, "pa_context_subscribe");
  if (!all) return std::nullopt;
  return p;
}

const Pulse* pulse() {
  static const std::optional<Pulse> loaded = load_pulse();
  return loaded ? &*loaded : nullptr;
}

using Clock = std::chrono::steady_clock;

// One short connection to the sound server, driven on the calling thread until a deadline.
class Session {
 public:
  explicit Session(const Pulse& p) : p_(p), deadline_(Clock::now() + DESKTOP_AUDIO_WAIT) {
    loop_ = p_.mainloop_new();
    if (loop_ == nullptr) return;
    context_ = p_.context_new(p_.mainloop_get_api(loop_), "varnok-phone");
    // No sound server is started on the user's behalf: without one there is no default.
    if (context_ != nullptr && p_.context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      p_.context_unref(context_);
      context_ = nullptr;
    }
  }

  ~Session() {
    if (context_ != nullptr) {
      p_.context_disconnect(context_);
      p_.context_unref(context_);
    }
    if (loop_ != nullptr) p_.mainloop_free(loop_);
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ready() {
    if (context_ == nullptr) return false;
    run_until([&] { return !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; });
    return state() == PA_CONTEXT_READY;
  }

  pa_context* context() { return context_; }

  // Waits for an operation's answer (its callback has run) or the deadline; false for neither.
  bool finish(pa_operation* op) {
    if (op == nullptr) return false;
    run_until([&] { return p_.operation_get_state(op) != PA_OPERATION_RUNNING || state() != PA_CONTEXT_READY; });
    const bool done = p_.operation_get_state(op) == PA_OPERATION_DONE;
    p_.operation_unref(op);
    return done;
  }

 private:
  pa_context_state_t state() { return p_.context_get_state(context_); }

  template <class Done>
  void run_until(Done done) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return;
      if (p_.mainloop_prepare(loop_, static_cast<int>(left)) < 0 || p_.mainloop_poll(loop_) < 0 ||
          p_.mainloop_dispatch(loop_) < 0) {
        return;
      }
    }
  }

  const Pulse& p_;
  Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct Names {
  std::string source;
  std::string sink;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* names = static_cast<Names*>(userdata);
  if (info == nullptr) return;
  if (info->default_source_name != nullptr) names->source = info->default_source_name;
  if (info->default_sink_name != nullptr) names->sink = info->default_sink_name;
}

// The description of a sink or a source (pa_sink_info, pa_source_info): the name the user sees.
template <class DeviceInfo>
void on_device(pa_context*, const DeviceInfo* info, int eol, void* userdata) {
  if (eol == 0 && info != nullptr && info->description != nullptr) *static_cast<std::string*>(userdata) = info->description;
}

}  // namespace

DesktopAudioDefaults desktop_audio_defaults() {
  DesktopAudioDefaults defaults;
  const Pulse* p = pulse();
  if (p == nullptr) return defaults;
  Session session(*p);
  if (!session.ready()) return defaults;
  Names names;
  if (!session.finish(p->context_get_server_info(session.context(), on_server_info, &names))) return defaults;
  if (!names.source.empty()) {
    session.finish(p->context_get_source_info_by_name(session.context(), names.source.c_str(),
                                                      on_device<pa_source_info>, &defaults.input));
  }
  if (!names.sink.empty()) {
    session.finish(p->context_get_sink_info_by_name(session.context(), names.sink.c_str(), on_device<pa_sink_info>,
                                                    &defaults.output));
  }
  return defaults;
}

namespace {
// A connection that failed or was lost is tried again after this, twice as long after each
// further failure up to the last figure: a desktop without a sound server costs a try every half
// minute.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLastRetry{30};

// A locked threaded main loop: its callbacks run under the same lock on its own thread.
class LoopLock {
 public:
  LoopLock(const Pulse& p, pa_threaded_mainloop* loop) : p_(p), loop_(loop) { p_.threaded_mainloop_lock(loop_); }
  ~LoopLock() { p_.threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  const Pulse& p_;
  pa_threaded_mainloop* loop_;
};
}  // namespace

// One connection to the sound server at a time, subscribed to its devices and its defaults, on
// libpulse's threaded main loop; everything below but the constructor and destructor runs on that
// loop's thread.
struct DesktopAudioWatch::Watch {
  Watch(const Pulse& pulse, Changed on_change) : p(pulse), changed(std::move(on_change)) {}

  ~Watch() {
    if (loop == nullptr) return;
    {
      LoopLock lock(p, loop);
      if (retry != nullptr) api()->time_free(retry);
      drop_context();
    }
    p.threaded_mainloop_stop(loop);
    p.threaded_mainloop_free(loop);
  }

  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts the loop's thread with a first connection, and waits (DESKTOP_AUDIO_WAIT at most) for
  // that connection to be subscribed or to fail, so that no change after the return goes untold.
  bool start() {
    loop = p.threaded_mainloop_new();
    if (loop == nullptr) return false;
    {
      LoopLock lock(p, loop);
      connect();
    }
    if (p.threaded_mainloop_start(loop) < 0) {
      if (retry != nullptr) api()->time_free(retry);
      drop_context();
      p.threaded_mainloop_free(std::exchange(loop, nullptr));
      return false;
    }
    std::unique_lock lock(settled_mutex);
    settled_cv.wait_for(lock, DESKTOP_AUDIO_WAIT, [&] { return settled; });
    return true;
  }

  pa_mainloop_api* api() { return p.threaded_mainloop_get_api(loop); }

  void connect() {
    context = p.context_new(api(), "varnok-phone");
    if (context == nullptr) return lost();
    p.context_set_state_callback(context, on_state, this);
    // No sound server is started on the user's behalf. A server that cannot be reached mostly
    // fails the context at once, through on_state; what fails without it is handled here.
    if (p.context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context != nullptr) lost();
  }

  void drop_context() {
    if (context == nullptr) return;
    p.context_set_state_callback(context, nullptr, nullptr);
    p.context_set_subscribe_callback(context, nullptr, nullptr);
    p.context_disconnect(context);
    p.context_unref(context);
    context = nullptr;
  }

  // The server could not be reached or went: its devices went with it. Tried again later.
  void lost() {
    drop_context();
    if (up) changed();
    up = false;
    settle();
    timeval when{};
    gettimeofday(&when, nullptr);
    when.tv_sec += static_cast<time_t>(retry_after.count());
    retry_after = std::min(retry_after * 2, kLastRetry);
    retry = api()->time_new(api(), &when, on_retry, this);
  }

  void ready() {
    p.context_set_subscribe_callback(context, on_event, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = p.context_subscribe(context, mask, on_subscribed, this)) p.operation_unref(op);
    // A server that comes after start, or comes back, brings its devices.
    if (tried) changed();
    tried = true;
    up = true;
    retry_after = kFirstRetry;
  }

  void settle() {
    tried = true;
    {
      std::lock_guard lock(settled_mutex);
      settled = true;
    }
    settled_cv.notify_all();
  }

  static void on_state(pa_context* context, void* userdata) {
    auto* self = static_cast<Watch*>(userdata);
    switch (self->p.context_get_state(context)) {
      case PA_CONTEXT_READY: return self->ready();
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: return self->lost();
      default: return;
    }
  }

  static void on_subscribed(pa_context*, int, void* userdata) { static_cast<Watch*>(userdata)->settle(); }

  static void on_retry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
    auto* self = static_cast<Watch*>(userdata);
    api->time_free(event);
    self->retry = nullptr;
    self->connect();
  }

  // Devices that come or go, and the server's own changes, which are those of its defaults. A
  // device's own changes (its volume, its state while a stream plays) are not told.
  static void on_event(pa_context*, pa_subscription_event_type_t event, uint32_t, void* userdata) {
    const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        ((facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) &&
         (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE))) {
      static_cast<Watch*>(userdata)->changed();
    }
  }

  const Pulse& p;
  const Changed changed;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* retry = nullptr;
  std::chrono::seconds retry_after = kFirstRetry;
  bool tried = false;  // a first connection has come up or failed
  bool up = false;     // connected, subscribed or about to be
  std::mutex settled_mutex;
  std::condition_variable settled_cv;
  bool settled = false;
};

DesktopAudioWatch::DesktopAudioWatch(Changed changed) {
  const Pulse* p = pulse();
  if (p == nullptr) return;
  auto watch = std::make_unique<Watch>(*p, std::move(changed));
  if (watch->start()) watch_ = std::move(watch);
}

DesktopAudioWatch::~DesktopAudioWatch() = default;

}  // namespace vn::platform
