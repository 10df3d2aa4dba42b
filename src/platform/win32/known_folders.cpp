#include "platform/known_folders.hpp"

#include <memory>
#include <string>

#include <windows.h>
#include <shlobj.h>

namespace vn::platform {

namespace {

// FOLDERID_LocalAppData.
constexpr KNOWNFOLDERID kLocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

struct TaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// GetTempPath2W (newer systems; it gives processes running as SYSTEM a folder of their own),
// else GetTempPathW.
using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);

TempPathFn temp_path_function() {
  if (HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll")) {
    if (FARPROC found = GetProcAddress(kernel32, "GetTempPath2W"))
      return reinterpret_cast<TempPathFn>(reinterpret_cast<void (*)()>(found));
  }
  return &GetTempPathW;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
  PWSTR raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(kLocalAppData, 0, nullptr, &raw);
  // The buffer is the caller's to free, whether the call succeeded or not.
  const std::unique_ptr<wchar_t, TaskMemFree> path(raw);
  if (FAILED(result) || !path) return std::nullopt;
  return std::filesystem::path(path.get());
}

std::filesystem::path temp_folder() {
  const TempPathFn temp_path = temp_path_function();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD length = temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > buffer.size()) {
    // Too small: the length is then the size needed, terminator included.
    buffer.resize(length);
    length = temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length == 0 || length > buffer.size()) return std::filesystem::path(L".");
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

}  // namespace vn::platform
