#pragma once
// The shared asynchronous task runtime: a multi-threaded worker pool that the first spawned
// task brings up and that lives until the process ends. Waiting (timers, channels) suspends a
// coroutine and blocks no worker.

#include <chrono>
#include <functional>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

namespace vn::base {

// The pool; created on first use.
asio::thread_pool& runtime();

// Runs a plain function as a task on the pool.
void spawn(std::function<void()> task);

// Runs a coroutine as a detached task on the pool.
void spawn(asio::awaitable<void> task);

// Suspends the calling coroutine for the given time without holding a worker.
asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace vn::base
