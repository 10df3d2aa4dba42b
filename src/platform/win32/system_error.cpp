/*
 * Turns a Win32 error code into UTF-8 text: asks the system for its message, trims the trailing
 * white space and appends the code as " (os error N)".
 */
#include "platform/system_error.hpp"

#include <memory>
#include <string>

#include <windows.h>

#include "platform/win32/wide_text.hpp"

namespace vn::platform {

namespace {
// Frees the buffer that FormatMessageW allocates under FORMAT_MESSAGE_ALLOCATE_BUFFER, which must
// be released with LocalFree.
struct LocalBufferFree {
  void operator()(wchar_t* p) const { LocalFree(p); }
};
}  // namespace

// The system's message for a Win32 error code, without its trailing line break.
std::string system_error_text(int code) {
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalBufferFree> buffer(raw);
  std::wstring message = length != 0 && buffer ? std::wstring(buffer.get(), length) : std::wstring();
  // Strips trailing spaces and the characters \t through \r; a message that is all blank falls
  // back to "Unknown error N".
  while (!message.empty() && (message.back() == L' ' || (message.back() >= L'\t' && message.back() <= L'\r')))
    message.pop_back();
  const std::string text = message.empty() ? "Unknown error " + std::to_string(code) : win32::from_wide(message);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace vn::platform
