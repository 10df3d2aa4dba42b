#pragma once
// The elevated start of a saved installer through Windows PowerShell, and the end of the process
// that follows it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vn::update {

// The path as a PowerShell single-quoted string: every quote character that PowerShell reads as
// one (the apostrophe and U+2018 to U+201B) is doubled, so nothing in it is interpreted.
std::string powershell_quoted(std::string_view path);

// The five arguments of the "powershell" program that start the installer elevated.
std::vector<std::string> elevated_start_arguments(std::string_view installer_path);

// Starts "powershell" with those arguments and lets it run on its own. Fails with
// "launch failed: " and the system's error text.
base::Result<void> start_elevated(const std::filesystem::path& installer);

// Blocks the calling thread for 1.5 s, then ends the process with exit code 0 at once: no
// orderly shutdown of the window or the engine.
[[noreturn]] void end_process_after_launch();

}  // namespace vn::update
