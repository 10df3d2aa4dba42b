#pragma once
// One GET exchange on its own curl easy handle: the options every request carries, the
// collection of the response, and the translation of curl's outcome into the client's result;
// with the owning handles of libcurl's objects.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "base/http.hpp"
#include "base/result.hpp"

namespace vn::base {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

class HttpTransfer {
 public:
  // Checks the address (an address that is not an http or https URL gives "builder error")
  // and prepares the handle.
  static Result<std::unique_ptr<HttpTransfer>> create(const std::string& url,
                                                      std::optional<std::chrono::milliseconds> total_timeout);

  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  CURL* handle() const { return easy_.get(); }

  // Sets the body-size and low-speed bounds (the total timeout is create's).
  Result<void> apply_limits(const HttpLimits& limits);

  // The result of the finished transfer, given curl's code for it.
  Result<HttpResponse> finish(CURLcode code);

  // Set by the caller before the transfer starts; called once on the I/O thread with the result.
  std::function<void(Result<HttpResponse>)> on_done;

 private:
  HttpTransfer(CurlEasy easy, std::string url, std::string ca_file);
  Result<void> configure(std::optional<std::chrono::milliseconds> total_timeout);
  std::string current_address() const;

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  void note_announced_length(std::string_view value);
  // False when the final response announces a body longer than the size bound.
  bool accept_announced_length();
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static CURLcode on_tls_context(CURL* easy, void* ssl_ctx, void* self);

  CurlEasy easy_;
  std::string url_;
  std::string ca_file_;
  std::string body_;
  // True once the head of the final response (not a redirect, not 1xx) has been read whole.
  bool final_head_ = false;
  bool saw_location_ = false;
  // The address that answered with the latest redirect: a redirect that fails is named by it.
  std::string redirected_from_;

  // The bounds of apply_limits, and whether the body ran past its size bound.
  HttpLimits limits_;
  std::optional<std::size_t> announced_length_;
  bool body_too_large_ = false;
};

}  // namespace vn::base
