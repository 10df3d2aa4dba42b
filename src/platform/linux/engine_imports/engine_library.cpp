// Loads the SIP engine's library on first use and fills the import table of engine_imports.S.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kLibrary = "liblinphone.so.10";

#define VN_IMPORT(name) #name,
constexpr const char* kNames[] = {
#include "engine_imports.def"
};
#undef VN_IMPORT

[[noreturn]] void give_up(const char* what, const char* detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail ? detail : "unknown error");
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

extern "C" void* vn_engine_imports[];

// Called by the first stub to run, with its slot; every later call goes straight to the library.
// A library that cannot be loaded, or lacks a function, ends the process as a failed start would.
extern "C" void* vn_engine_resolve(unsigned slot) {
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) give_up("Could not load the SIP engine", dlerror());
    void* found[std::size(kNames)];
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      found[i] = dlsym(library, kNames[i]);
      if (found[i] == nullptr) give_up("The SIP engine lacks a function", kNames[i]);
    }
    for (std::size_t i = 0; i < std::size(kNames); ++i) __atomic_store_n(&vn_engine_imports[i], found[i], __ATOMIC_RELEASE);
  });
  return __atomic_load_n(&vn_engine_imports[slot], __ATOMIC_ACQUIRE);
}
