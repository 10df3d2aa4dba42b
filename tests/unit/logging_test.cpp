/*
 * Checks the logger setup: a filter decides which levels reach the output, and a colour style
 * decides whether ANSI escape codes are written. Each test points spdlog's default logger at a
 * temporary file, logs through it and reads back what landed there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/logging.hpp"

namespace vn::base {
namespace {

// Logs one warning and one error through a logger writing to a temporary file; returns the file.
std::string log_through(std::optional<std::string_view> filter, std::optional<std::string_view> style) {
  // tmpfile gives an unnamed file that goes away on fclose, so each call starts from empty output.
  FILE* f = std::tmpfile();
  auto logger = make_logger(parse_color_style(style), f);
  // The filter is applied once this logger is the default, so the spdlog::warn and spdlog::error
  // calls below go through both.
  spdlog::set_default_logger(logger);
  apply_log_filter(filter);
  spdlog::warn("a warning");
  spdlog::error("an error");
  // Without the flush, buffered lines might not yet be in the file when it is read back.
  logger->flush();
  std::string out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST(Logging, WithoutFilterOnlyErrorsPass) {
  // An absent filter and an empty one must behave alike: warnings dropped, errors kept.
  for (auto filter : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
    const std::string out = log_through(filter, std::nullopt);
    EXPECT_EQ(out.find("a warning"), std::string::npos) << out;
    EXPECT_NE(out.find("an error"), std::string::npos) << out;
  }
}

TEST(Logging, FilterDirectiveLowersTheLevel) {
  const std::string out = log_through("warn", std::nullopt);
  EXPECT_NE(out.find("a warning"), std::string::npos) << out;
}

TEST(Logging, StyleIsExactAndCaseSensitive) {
  EXPECT_EQ(parse_color_style("always"), ColorStyle::always);
  EXPECT_EQ(parse_color_style("never"), ColorStyle::never);
  // Only the exact lowercase words count; any other spelling, including a change of case, falls
  // back to automatic.
  EXPECT_EQ(parse_color_style("Always"), ColorStyle::automatic);
  EXPECT_EQ(parse_color_style("NEVER"), ColorStyle::automatic);
  EXPECT_EQ(parse_color_style(std::nullopt), ColorStyle::automatic);
}

TEST(Logging, ColourCodesFollowTheStyle) {
  // "\x1b[" begins every ANSI colour sequence, so its presence shows colouring was on.
  EXPECT_NE(log_through(std::nullopt, "always").find("\x1b["), std::string::npos);
  EXPECT_EQ(log_through(std::nullopt, "never").find("\x1b["), std::string::npos);
  // Automatic on a stream that is not a terminal: no colour.
  EXPECT_EQ(log_through(std::nullopt, "Always").find("\x1b["), std::string::npos);
}

}  // namespace
}  // namespace vn::base
