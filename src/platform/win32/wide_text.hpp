#pragma once
// Text at the Windows API's edge: the API speaks UTF-16 in wchar_t, the rest of the program UTF-8.

#include <string>
#include <string_view>

#include "base/utf.hpp"

namespace vn::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = base::utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// An unpaired surrogate becomes U+FFFD.
inline std::string from_wide(std::wstring_view wide) {
  return base::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace vn::platform::win32
