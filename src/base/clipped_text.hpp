#pragma once
// Error texts that repeat a value the caller sent (a found argument, an address, a name) repeat
// a long one only in part: its start, cut at a character boundary, and how long it was. A
// 10 MB string of the wrong type then gives an error text of a few dozen bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace vn::base {

// Texts up to this many bytes are repeated whole.
inline constexpr std::size_t kClipLimit = 256;
// Of a longer text, at most this many bytes of its start are repeated.
inline constexpr std::size_t kClipKeep = 64;

// The part of `text` that is repeated: all of it, or its start.
std::string_view clip_start(std::string_view text);

// What follows the repeated part: nothing, or "…" and " (N bytes)" (the ellipsis goes inside
// the quotes of a quoted value, so the two are given apart).
bool is_clipped(std::string_view text);
std::string clip_length(std::string_view text);

// The text itself, or its start, "…" and " (N bytes)".
std::string clipped(std::string_view text);

}  // namespace vn::base
