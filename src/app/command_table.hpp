#pragma once
// The table of the page's commands and the handler that looks a page call up in it. Each row
// names a command, how it runs and its runner: its arguments decoded by declared key, its body
// called at once on the window thread or as a task on the runtime, and the call answered.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <asio/awaitable.hpp>

#include "app/arg_decode.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "shell/shell.hpp"

namespace vn::app {

// A declared argument key as a template parameter.
template <std::size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <class F>
struct BodyTraits;
template <class R, class... A>
struct BodyTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

using Runner = void (*)(shell::Invoke&);

inline void answer(shell::Invoke& call, base::Result<base::Json> result) {
  if (result) {
    call.answer.resolve(std::move(result).value());
  } else {
    call.answer.reject(shell::Json(result.error()));
  }
}

template <class Tuple, Key... Keys>
struct Decoder;
template <class... Ts, Key... Keys>
struct Decoder<std::tuple<Ts...>, Keys...> {
  static base::Result<std::tuple<Ts...>> decode(const shell::Invoke& call) {
    return decode_args<Ts...>(call.name, call.args, Keys.view()...);
  }
};

// A body answered at once: base::Result<base::Json> body(args...).
template <auto Body, Key... Keys>
void run_at_once(shell::Invoke& call) {
  using Traits = BodyTraits<decltype(Body)>;
  auto args = Decoder<typename Traits::Args, Keys...>::decode(call);
  if (!args) return answer(call, std::move(args).take_error());
  answer(call, std::apply(Body, std::move(args).value()));
}

// A window command answered at once: base::Result<base::Json> body(shell::Window&, args...).
template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
};

template <auto Body, Key... Keys>
void run_window_at_once(shell::Invoke& call) {
  using Traits = BodyTraits<decltype(Body)>;
  auto args = Decoder<typename DropFirst<typename Traits::Args>::type, Keys...>::decode(call);
  if (!args) return answer(call, std::move(args).take_error());
  if (!call.window) return answer(call, base::fail("the calling window is not available"));
  answer(call, std::apply([&](auto&&... a) { return Body(*call.window, std::move(a)...); }, std::move(args).value()));
}

// A body run as a task: asio::awaitable<base::Result<base::Json>> body(args...). The call moves
// into the task; decoding happens there, so its failures answer from the task as well.
template <auto Body, Key... Keys>
asio::awaitable<void> task_body(shell::Invoke call) {
  using Traits = BodyTraits<decltype(Body)>;
  auto args = Decoder<typename Traits::Args, Keys...>::decode(call);
  if (!args) {
    answer(call, std::move(args).take_error());
    co_return;
  }
  auto result = co_await std::apply(Body, std::move(args).value());
  answer(call, std::move(result));
}

template <auto Body, Key... Keys>
void run_as_task(shell::Invoke& call) {
  base::spawn(task_body<Body, Keys...>(std::move(call)));
}

// A body of the at-once shape that may take long enough to hold up the window: run as a task on
// the runtime, so the window answers other commands meanwhile.
template <auto Body, Key... Keys>
asio::awaitable<void> blocking_task_body(shell::Invoke call) {
  run_at_once<Body, Keys...>(call);
  co_return;
}

template <auto Body, Key... Keys>
void run_blocking_as_task(shell::Invoke& call) {
  base::spawn(blocking_task_body<Body, Keys...>(std::move(call)));
}

enum class RunKind { at_once, task };

struct Command {
  std::string_view name;
  RunKind kind;
  Runner run;
};

std::span<const Command> command_table();

// Exact, byte-for-byte lookup; nullptr for a name that is not in the table.
const Command* find_command(std::string_view name);

// The one entry from the page into native code: finds the command, decodes its arguments, runs
// it (at once, or as a task) and answers. Returns false, answering nothing, for an unknown name.
bool invoke_handler(shell::Invoke& command);

}  // namespace vn::app
