#pragma once
// An unbounded multi-producer, single-consumer channel. send never blocks; the receiver is a
// coroutine that suspends while the queue is empty. receive gives nullopt once every sender is
// gone and the queue is drained; send reports false once the receiver is gone.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace vn::base {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::function<void(std::optional<T>)> waiter;
  int senders = 0;
  bool receiver_alive = true;

  // Called with the mutex held; hands the waiter its value outside the lock.
  std::function<void()> wake_locked() {
    if (!waiter) return {};
    std::optional<T> v;
    if (!queue.empty()) {
      v = std::move(queue.front());
      queue.pop_front();
    } else if (senders > 0) {
      return {};
    }
    auto w = std::exchange(waiter, nullptr);
    return [w = std::move(w), v = std::move(v)]() mutable { w(std::move(v)); };
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { add(); }
  Sender(const Sender& o) : s_(o.s_) { add(); }
  Sender(Sender&& o) noexcept = default;
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() {
    if (!s_) return;
    std::function<void()> wake;
    {
      std::lock_guard lock(s_->mutex);
      --s_->senders;
      wake = s_->wake_locked();
    }
    if (wake) wake();
  }

  bool send(T value) const {
    std::function<void()> wake;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
      wake = s_->wake_locked();
    }
    if (wake) wake();
    return true;
  }

 private:
  void add() {
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_alive = false;
    s_->queue.clear();
  }

  // Completes with the next value, or nullopt when the channel is closed and empty. The
  // completion runs on the handler's executor.
  template <class Token = const asio::use_awaitable_t<>&>
  auto receive(Token&& token = asio::use_awaitable) {
    return asio::async_initiate<Token, void(std::optional<T>)>(
        [s = s_](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto deliver = [shared](std::optional<T> v) {
            auto ex = asio::get_associated_executor(*shared);
            asio::post(ex, [shared, v = std::move(v)]() mutable { (*shared)(std::move(v)); });
          };
          std::function<void()> wake;
          {
            std::lock_guard lock(s->mutex);
            s->waiter = std::move(deliver);
            wake = s->wake_locked();
          }
          if (wake) wake();
        },
        token);
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace vn::base
