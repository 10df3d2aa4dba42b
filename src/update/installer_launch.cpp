/*
 * Builds one PowerShell command that wraps the installer path in single quotes and asks
 * Start-Process to run it with the RunAs verb. It then starts that command detached and does not
 * wait for it; the caller ends its own process afterwards.
 */
#include "update/installer_launch.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace vn::update {

namespace {

// U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
std::size_t quote_length(std::string_view text) {
  if (text.starts_with('\'')) return 1;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0x98 && byte(2) <= 0x9B) return 3;
  return 0;
}

}  // namespace

std::string powershell_quoted(std::string_view path) {
  std::string out = "'";
  while (!path.empty()) {
    if (const std::size_t n = quote_length(path)) {
      // A matched quote is appended twice, which PowerShell reads as one literal quote; all three
      // bytes of a curly quote are repeated. For example, a'b becomes 'a''b'.
      out.append(path.substr(0, n)).append(path.substr(0, n));
      path.remove_prefix(n);
    } else {
      out += path.front();
      path.remove_prefix(1);
    }
  }
  return out + "'";
}

std::vector<std::string> elevated_start_arguments(std::string_view installer_path) {
  return {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
          "Start-Process -FilePath " + powershell_quoted(installer_path) + " -Verb RunAs"};
}

base::Result<void> start_elevated(const std::filesystem::path& installer) {
  auto started = platform::start_detached("powershell", elevated_start_arguments(platform::path_text(installer)));
  if (!started) return base::fail("launch failed: " + started.error());
  return {};
}

void end_process_after_launch() {
  std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
  // std::_Exit runs no atexit handlers and no static destructors.
  std::_Exit(0);
}

}  // namespace vn::update
