#pragma once
// The process-wide leveled logger, configured from two environment variables:
//   VARNOK_LOG        filter directives in spdlog's syntax: "warn" or "shell=debug,info".
//                     Unset, or holding no directive: only errors pass.
//   VARNOK_LOG_STYLE  "always" forces colour, "never" turns it off, anything else is automatic
//                     (exact, case-sensitive comparison).
// Records go to standard error.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace vn::base {

inline constexpr const char* kLogFilterVar = "VARNOK_LOG";
inline constexpr const char* kLogStyleVar = "VARNOK_LOG_STYLE";

enum class ColorStyle { automatic, always, never };

ColorStyle parse_color_style(std::optional<std::string_view> style);

// Builds the stderr logger that init_logging installs; the stream is a seam for tests.
std::shared_ptr<spdlog::logger> make_logger(ColorStyle style, FILE* stream);

// Applies the filter directives to every registered logger; unset or empty leaves only errors.
void apply_log_filter(std::optional<std::string_view> filter);

// Installs the default logger from the process environment. Called once by start-up.
void init_logging();

}  // namespace vn::base
