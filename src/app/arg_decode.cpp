/*
 * Turns page-command arguments into typed values by key, with the dispatcher's error texts. Each
 * decode_arg specialisation first resolves the key through lookup, which fails for a bytes payload
 * or a missing key. It then checks the JSON type and builds a wrong-type or wrong-value error
 * through arg_error. describe_found names the offending value in those reasons, quoting strings
 * with debug_quoted and giving floats a visible fraction with float_text.
 */
#include "app/arg_decode.hpp"

#include <cstdio>
#include <limits>

#include "base/clipped_text.hpp"
#include "base/script_json.hpp"

namespace vn::app {

namespace {

// A text quoted with escapes for quotes, backslashes, control characters and lone surrogates
// (which reach here in their three-byte form); a long one is cut, with its length after it.
std::string debug_quoted(std::string_view whole) {
  // Only the part that clip_start keeps is escaped; is_clipped and clip_length then add the
  // ellipsis and the length after the closing quote.
  const std::string_view s = base::clip_start(whole);
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = s[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        char buf[12];
        if (c < 0x20 || c == 0x7f) {
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else if (c == 0xED && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
          const unsigned unit = 0xD000 | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
          std::snprintf(buf, sizeof buf, "\\u{%x}", unit);
          out += buf;
          i += 2;
        } else {
          // Other bytes, including the parts of valid multi-byte UTF-8, pass through unchanged.
          out += static_cast<char>(c);
        }
      }
    }
  }
  if (base::is_clipped(whole)) out += "\u2026";
  return out + "\"" + base::clip_length(whole);
}

// The generalised UTF-8 of a string that held a lone surrogate.
std::string_view lone_surrogate_bytes(const shell::Json& v) {
  const auto& bytes = v.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string float_text(double v) {
  std::string s = shell::Json(v).dump();
  // A float whose dump has no point or exponent, such as 5, gets ".0" and reads 5.0; a dump with
  // no digit at all is kept as it is.
  if (s.find_first_of(".eE") == std::string::npos && s.find_first_of("0123456789") != std::string::npos)
    s += ".0";
  return s;
}

base::Error arg_error(std::string_view command, std::string_view key, const std::string& reason) {
  return base::fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

base::Error wrong_type(std::string_view command, std::string_view key, const shell::Json& found,
                       std::string_view expected) {
  return arg_error(command, key, "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

base::Error wrong_value(std::string_view command, std::string_view key, const shell::Json& found,
                        std::string_view expected) {
  return arg_error(command, key, "invalid value: " + describe_found(found) + ", expected " + std::string(expected));
}

// The value under the key, or the missing-key / raw-bytes error.
base::Result<const shell::Json*> lookup(std::string_view command, const Args& args, std::string_view key) {
  // A bytes payload has no keys, so every key reports the bytes payload rather than a missing key.
  if (std::holds_alternative<shell::RawBytes>(args)) {
    return arg_error(command, key,
                     "command " + std::string(command) + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  const auto& object = std::get<shell::Json>(args);
  // A JSON payload that is not an object reports each key as missing.
  if (object.is_object()) {
    const auto it = object.find(key);
    if (it != object.end()) return &*it;
  }
  return arg_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

// Number of Unicode scalar values in valid UTF-8, and the first one.
std::size_t count_chars(std::string_view s, char32_t& first) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    // The length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, else four; the input is taken as valid.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 0) {
      char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      // Only the first scalar is decoded, and the bound stops at the end of a cut-short sequence;
      // for C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
      for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      first = cp;
    }
    i += len;
    ++n;
  }
  return n;
}

}  // namespace

std::string describe_found(const shell::Json& v) {
  switch (v.type()) {
    case shell::Json::value_t::null: return "null";
    case shell::Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case shell::Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case shell::Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case shell::Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case shell::Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case shell::Json::value_t::array: return "sequence";
    case shell::Json::value_t::object: return "map";
    case shell::Json::value_t::binary:
      // A binary value holding lone-surrogate text is shown as a string, with its bytes escaped by
      // debug_quoted.
      return base::is_lone_surrogate_text(v) ? "string " + debug_quoted(lone_surrogate_bytes(v)) : "byte array";
    case shell::Json::value_t::discarded: return "null";
  }
  return "null";
}

template <>
base::Result<std::string> decode_arg<std::string>(std::string_view command, const Args& args, std::string_view key) {
  auto v = lookup(command, args, key);
  if (!v) return std::move(v).take_error();
  // A script string with a lone surrogate is a string that has no UTF-8 text.
  if (base::is_lone_surrogate_text(**v)) return wrong_value(command, key, **v, "a string");
  // This comes after the surrogate check, so such a value is reported as a wrong value, not a
  // wrong type.
  if (!(*v)->is_string()) return wrong_type(command, key, **v, "a string");
  return (*v)->get<std::string>();
}

template <>
base::Result<bool> decode_arg<bool>(std::string_view command, const Args& args, std::string_view key) {
  auto v = lookup(command, args, key);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_boolean()) return wrong_type(command, key, **v, "a boolean");
  return (*v)->get<bool>();
}

template <>
base::Result<char32_t> decode_arg<char32_t>(std::string_view command, const Args& args, std::string_view key) {
  auto v = lookup(command, args, key);
  if (!v) return std::move(v).take_error();
  if (base::is_lone_surrogate_text(**v)) return wrong_value(command, key, **v, "a character");
  if (!(*v)->is_string()) return wrong_type(command, key, **v, "a character");
  char32_t first = 0;
  // Exactly one scalar value passes: an empty string (count 0) or "ab" (count 2) is a wrong value.
  if (count_chars((*v)->get_ref<const std::string&>(), first) != 1) return wrong_value(command, key, **v, "a character");
  return first;
}

template <>
base::Result<std::int64_t> decode_arg<std::int64_t>(std::string_view command, const Args& args, std::string_view key) {
  auto v = lookup(command, args, key);
  if (!v) return std::move(v).take_error();
  const shell::Json& j = **v;
  // Unsigned values are kept out here and range-checked below.
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    // Unsigned values above 9223372036854775807, such as 9223372036854775808, do not fit and are
    // wrong values; floats fall through to the wrong-type error.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return wrong_value(command, key, j, "i64");
    return static_cast<std::int64_t>(u);
  }
  return wrong_type(command, key, j, "i64");
}

}  // namespace vn::app
