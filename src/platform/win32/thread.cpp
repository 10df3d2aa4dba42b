/*
 * Runs a function on a new thread with a chosen stack reservation, blocks until the thread ends
 * and reports whether the function threw. The Job lives on the caller's stack and reaches the
 * trampoline by pointer, which relies on run_on_thread waiting for the thread before the Job goes
 * out of scope.
 */
#include "platform/thread.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace vn::platform {

namespace {

// Only the new thread writes panicked, and it is read after WaitForSingleObject returns, so the
// wait orders the write before the read.
struct Job {
  std::function<void()> fn;
  std::wstring name;
  bool panicked = false;
};

// SetThreadDescription exists from Windows 10 1607 on; older systems leave threads unnamed.
using DescribeFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time so the program still starts where the function is absent; returns null
// when neither module exports it.
DescribeFn describe_function() {
  for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
    if (HMODULE handle = GetModuleHandleW(module)) {
      if (FARPROC found = GetProcAddress(handle, "SetThreadDescription"))
        return reinterpret_cast<DescribeFn>(reinterpret_cast<void (*)()>(found));
    }
  }
  return nullptr;
}

DWORD WINAPI trampoline(LPVOID arg) {
  auto* job = static_cast<Job*>(arg);
  if (const DescribeFn describe = describe_function()) describe(GetCurrentThread(), job->name.c_str());
  try {
    job->fn();
  } catch (...) {
    job->panicked = true;
  }
  return 0;
}

}  // namespace

base::Result<ThreadOutcome> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                          std::function<void()> fn) {
  Job job{std::move(fn), win32::to_wide(name)};
  // The size reserves the stack; pages are committed as it grows.
  HANDLE thread = CreateThread(nullptr, stack_bytes, trampoline, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return base::fail(system_error_text(static_cast<int>(GetLastError())));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return job.panicked ? ThreadOutcome::panicked : ThreadOutcome::finished;
}

}  // namespace vn::platform
