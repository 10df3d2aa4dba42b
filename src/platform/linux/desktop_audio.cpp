#include "platform/desktop_audio.hpp"

#include <dlfcn.h>

#include <chrono>
#include <optional>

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
                   bind(library, p.operation_unref, "pa_operation_unref");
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

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol == 0 && info != nullptr && info->description != nullptr) *static_cast<std::string*>(userdata) = info->description;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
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
    session.finish(p->context_get_source_info_by_name(session.context(), names.source.c_str(), on_source, &defaults.input));
  }
  if (!names.sink.empty()) {
    session.finish(p->context_get_sink_info_by_name(session.context(), names.sink.c_str(), on_sink, &defaults.output));
  }
  return defaults;
}

}  // namespace vn::platform
