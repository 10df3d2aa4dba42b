/*
 * Installs the process-wide spdlog logger from the environment. env reads a variable as an
 * optional view, parse_color_style turns it into a colour choice, and make_logger builds a logger
 * that writes to a coloured stream sink. apply_log_filter then sets the levels, and init_logging
 * runs it after the new logger is installed.
 */
#include "base/logging.hpp"

#include <cstdlib>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/ansicolor_sink.h>

namespace vn::base {

namespace {
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}
}  // namespace

ColorStyle parse_color_style(std::optional<std::string_view> style) {
  // Comparing an empty optional with a string gives false, so an unset variable falls through to
  // automatic.
  if (style == "always") return ColorStyle::always;
  if (style == "never") return ColorStyle::never;
  return ColorStyle::automatic;
}

std::shared_ptr<spdlog::logger> make_logger(ColorStyle style, FILE* stream) {
  spdlog::color_mode mode = spdlog::color_mode::automatic;
  if (style == ColorStyle::always) mode = spdlog::color_mode::always;
  if (style == ColorStyle::never) mode = spdlog::color_mode::never;
  auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(stream, mode);
  auto logger = std::make_shared<spdlog::logger>("", std::move(sink));
  logger->set_level(spdlog::level::err);
  return logger;
}

void apply_log_filter(std::optional<std::string_view> filter) {
  // Everything is reset to error first, so a filter that names only some loggers leaves the others
  // at error. For example, "shell=debug" lets the logger shell log at debug while the rest stay at
  // error.
  spdlog::set_level(spdlog::level::err);
  if (filter && !filter->empty()) spdlog::cfg::helpers::load_levels(std::string(*filter));
}

void init_logging() {
  spdlog::set_default_logger(make_logger(parse_color_style(env(kLogStyleVar)), stderr));
  apply_log_filter(env(kLogFilterVar));
}

}  // namespace vn::base
