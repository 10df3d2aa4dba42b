#include "base/http.hpp"

#include <memory>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/http_io_thread.hpp"
#include "base/http_transfer.hpp"

namespace vn::base {

namespace {

// Runs the transfer on the I/O thread and completes on the awaiting coroutine's executor,
// which is kept busy meanwhile so that its run loop does not end while the request is out.
template <class Token>
auto async_perform(HttpIoThread& io, std::unique_ptr<HttpTransfer> transfer, Token&& token) {
  return asio::async_initiate<Token, void(Result<HttpResponse>)>(
      [&io](auto handler, std::unique_ptr<HttpTransfer> t) {
        auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        t->on_done = [shared, work](Result<HttpResponse> result) {
          asio::post(work, [shared, result = std::move(result)]() mutable { (*shared)(std::move(result)); });
        };
        io.start(std::move(t));
      },
      token, std::move(transfer));
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

asio::awaitable<Result<HttpResponse>> http_get(std::string url,
                                               std::optional<std::chrono::milliseconds> total_timeout) {
  return http_get(std::move(url), HttpLimits{.total_timeout = total_timeout});
}

asio::awaitable<Result<HttpResponse>> http_get(std::string url, HttpLimits limits) {
  // The I/O thread first: it brings up curl's global state that every handle needs.
  HttpIoThread& io = HttpIoThread::instance();
  auto transfer = HttpTransfer::create(url, limits.total_timeout);
  if (!transfer) co_return std::move(transfer).take_error();
  if (auto bounded = (*transfer)->apply_limits(limits); !bounded) co_return std::move(bounded).take_error();
  co_return co_await async_perform(io, std::move(*transfer), asio::use_awaitable);
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace vn::base
