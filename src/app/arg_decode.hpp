#pragma once
// Decoding of page command arguments by declared key, with the dispatcher's exact error texts:
// "invalid args `{key}` for command `{cmd}`: {reason}".

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace vn::app {

using Args = std::variant<shell::Json, shell::RawBytes>;

// How a JSON value is named in a wrong-type or wrong-value reason: "null", "integer `5`",
// "floating point `5.5`", "boolean `true`", "string \"ab\"", "sequence", "map".
std::string describe_found(const shell::Json& value);

// One argument of a declared type. The character type is one Unicode scalar value.
template <class T>
base::Result<T> decode_arg(std::string_view command, const Args& args, std::string_view key);

template <>
base::Result<std::string> decode_arg<std::string>(std::string_view, const Args&, std::string_view);
template <>
base::Result<bool> decode_arg<bool>(std::string_view, const Args&, std::string_view);
template <>
base::Result<char32_t> decode_arg<char32_t>(std::string_view, const Args&, std::string_view);
template <>
base::Result<std::int64_t> decode_arg<std::int64_t>(std::string_view, const Args&, std::string_view);

// Decodes the declared keys in order; the first failure is the result and later keys are not
// looked at.
template <class... Ts, class... Keys>
base::Result<std::tuple<Ts...>> decode_args(std::string_view command, const Args& args, Keys... keys) {
  static_assert(sizeof...(Ts) == sizeof...(Keys));
  std::tuple<Ts...> out;
  std::optional<base::Error> error;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>, std::string_view key) {
      if (error) return;
      auto r = decode_arg<std::tuple_element_t<N, std::tuple<Ts...>>>(command, args, key);
      if (r) {
        std::get<N>(out) = std::move(r).value();
      } else {
        error = std::move(r).take_error();
      }
    };
    (one(std::integral_constant<std::size_t, I>{}, std::string_view(keys)), ...);
  }(std::index_sequence_for<Ts...>{});
  if (error) return std::move(*error);
  return out;
}

}  // namespace vn::app
