/*
 * All tasks run on one shared asio thread pool that is created on first use. spawn posts plain
 * functions to it and starts coroutines there as detached tasks, and sleep_for waits on a timer
 * bound to the calling coroutine's own executor.
 */
#include "base/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vn::base {

asio::thread_pool& runtime() {
  // A function-local static is built once, and its construction is thread-safe. The pool has at
  // least two threads even when hardware_concurrency reports 0 or 1.
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

void spawn(std::function<void()> task) { asio::post(runtime(), std::move(task)); }

void spawn(asio::awaitable<void> task) { asio::co_spawn(runtime(), std::move(task), asio::detached); }

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vn::base
