/*
 * Runs a function on a new pthread with a chosen stack size and name, and blocks until it ends.
 * The Job lives on the caller's stack and is passed by pointer, which works because the caller
 * joins before its frame ends.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include "platform/system_error.hpp"

namespace vn::platform {

namespace {
struct Job {
  std::function<void()> fn;
  std::string name;
  bool panicked = false;
};

void* trampoline(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Linux thread names hold at most 15 characters, and a longer one makes the call fail, so the
  // name is cut.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    job->fn();
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}
}  // namespace

base::Result<ThreadOutcome> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                          std::function<void()> fn) {
  Job job{std::move(fn), name};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // If the stack size is refused, pthread_create is skipped and the same error path reports it.
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return base::fail(system_error_text(rc));
  // After the join, the thread's write to job.panicked is visible here.
  pthread_join(thread, nullptr);
  return job.panicked ? ThreadOutcome::panicked : ThreadOutcome::finished;
}

}  // namespace vn::platform
