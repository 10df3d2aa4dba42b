#pragma once
// JSON text as a page's script engine writes it (JSON.stringify). Script strings are UTF-16 and
// may hold lone surrogates, which the writer gives as "\uD800"-style escapes and which have no
// UTF-8 form. Rather than failing the whole text, such a string is read as a binary value of the
// subtype kLoneSurrogateText holding its generalised UTF-8 bytes (each lone surrogate in its
// three-byte form), so that whoever wanted a text there can refuse it by name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace vn::base {

inline constexpr std::uint8_t kLoneSurrogateText = 0x5c;

// One JSON value (strict RFC 8259 apart from the lone surrogates); nothing when the text is not
// one, or when arrays and objects nest deeper than max_depth.
std::optional<Json> read_script_json(std::string_view text, std::size_t max_depth);

// A string of the text that held a lone surrogate.
bool is_lone_surrogate_text(const Json& value);

}  // namespace vn::base
