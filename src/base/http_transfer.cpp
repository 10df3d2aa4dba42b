#include "base/http_transfer.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/settings.hpp"

namespace vn::base {

namespace {

// Every error text that names an address is made here, and the address is cut at its "?".

// The address up to, and without, its first "?".
std::string address_without_query(std::string_view address) {
  return std::string(address.substr(0, address.find('?')));
}

// kind + " for url (" + the address without its query + ")".
Error http_error(std::string_view kind, std::string_view address) {
  return fail(std::string(kind) + " for url (" + address_without_query(address) + ")");
}

// The body failures of HttpLimits: "response body larger than N bytes" and
// "response body stalled: under B bytes/s for T s".
Error http_body_too_large(std::size_t max_bytes) {
  return fail("response body larger than " + std::to_string(max_bytes) + " bytes");
}

Error http_body_stalled(long bytes_per_second, std::chrono::seconds time) {
  return fail("response body stalled: under " + std::to_string(bytes_per_second) + " bytes/s for " +
              std::to_string(time.count()) + " s");
}

// prefix is lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [&](char p, char c) { return p == lower(c); });
}

// The URL as curl normalises it; "builder error" when it is not a usable http(s) URL.
Result<std::string> checked_url(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return fail(std::string(kHttpBuilderError));
  }
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return fail(std::string(kHttpBuilderError));
  CurlString normalised(raw);
  raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return fail(std::string(kHttpBuilderError));
  CurlString scheme(raw);
  const std::string_view s(scheme.get());
  if (s != "http" && s != "https") return http_error(kHttpBuilderError, normalised.get());
  return std::string(normalised.get());
}

}  // namespace

Result<std::unique_ptr<HttpTransfer>> HttpTransfer::create(const std::string& url,
                                                           std::optional<std::chrono::milliseconds> total_timeout) {
  auto checked = checked_url(url);
  if (!checked) return std::move(checked).take_error();
  CurlEasy easy(curl_easy_init());
  if (!easy) return fail(std::string(kHttpBuilderError));
  std::unique_ptr<HttpTransfer> t(
      new HttpTransfer(std::move(easy), std::move(*checked), setting(Setting::http_ca_file)));
  if (auto r = t->configure(total_timeout); !r) return std::move(r).take_error();
  return t;
}

HttpTransfer::HttpTransfer(CurlEasy easy, std::string url, std::string ca_file)
    : easy_(std::move(easy)), url_(std::move(url)), ca_file_(std::move(ca_file)) {}

Result<void> HttpTransfer::configure(std::optional<std::chrono::milliseconds> total_timeout) {
  CURL* h = easy_.get();
  bool ok = curl_easy_setopt(h, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  // A request made over HTTPS stays on HTTPS: its reply may carry secrets that must not travel
  // in clear, so a redirect to plain HTTP is not followed.
  const bool secure = url_.starts_with("https:");
  ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  // A connection of its own for every exchange: nothing carries over between two requests.
  ok = ok && curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, this) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, this) == CURLE_OK;
  if (total_timeout) {
    // curl reads 0 as "no limit"; a zero budget still ends at once.
    const long ms = std::max<long>(1, static_cast<long>(total_timeout->count()));
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK;
  }
  if (!ca_file_.empty()) {
    // Each connection gets a trust store of its own, so the extra anchors are added to a fresh
    // copy of the system's rather than to a store shared between requests.
    ok = ok && curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &HttpTransfer::on_tls_context) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this) == CURLE_OK;
  }
  if (!ok) return fail(std::string(kHttpBuilderError));
  return {};
}

std::string HttpTransfer::current_address() const {
  char* effective = nullptr;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    return effective;
  }
  return url_;
}

Result<void> HttpTransfer::apply_limits(const HttpLimits& limits) {
  limits_ = limits;
  if (limits.low_speed_time.count() <= 0 || limits.low_speed_bytes_per_second <= 0) return {};
  CURL* h = easy_.get();
  bool ok = curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count())) == CURLE_OK;
  if (!ok) return fail(std::string(kHttpBuilderError));
  return {};
}

Result<HttpResponse> HttpTransfer::finish(CURLcode code) {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) return HttpResponse{status, std::move(body_)};
  if (final_head_ && body_too_large_) return HttpResponse{status, http_body_too_large(*limits_.max_body_bytes)};
  if (final_head_ && code == CURLE_OPERATION_TIMEDOUT && limits_.low_speed_time.count() > 0) {
    // Both bounds end a transfer with the same code; the total timeout is the one that ran out
    // when the whole budget has passed.
    curl_off_t elapsed_us = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_TOTAL_TIME_T, &elapsed_us);
    const bool total_ran_out =
        limits_.total_timeout && elapsed_us / 1000 >= static_cast<curl_off_t>(limits_.total_timeout->count());
    if (!total_ran_out) {
      return HttpResponse{status, http_body_stalled(limits_.low_speed_bytes_per_second, limits_.low_speed_time)};
    }
  }
  if (final_head_) return HttpResponse{status, fail(std::string(kHttpDecodeError))};
  const bool unfollowable = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
  if (code == CURLE_TOO_MANY_REDIRECTS || (unfollowable && !redirected_from_.empty())) {
    return http_error(kHttpRedirectError, redirected_from_);
  }
  return http_error(kHttpSendError, current_address());
}

size_t HttpTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->final_head_ = false;
    t->saw_location_ = false;
    t->announced_length_.reset();
  } else if (starts_with_ignoring_case(line, "location:")) {
    t->saw_location_ = true;
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    t->note_announced_length(line.substr(std::string_view("content-length:").size()));
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = status >= 300 && status < 400 && t->saw_location_;
    t->final_head_ = status >= 200 && !redirect;
    if (redirect) t->redirected_from_ = t->current_address();
    if (t->final_head_ && !t->accept_announced_length()) return 0;
  }
  return line.size();
}

void HttpTransfer::note_announced_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec == std::errc() && end != value.data()) announced_length_ = length;
}

bool HttpTransfer::accept_announced_length() {
  if (!limits_.max_body_bytes || !announced_length_) return true;
  if (*announced_length_ > *limits_.max_body_bytes) {
    body_too_large_ = true;
    return false;
  }
  // A bounded body that announces its length is held in one allocation, not grown into it.
  body_.reserve(*announced_length_);
  return true;
}

size_t HttpTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  const size_t n = size * count;
  if (t->limits_.max_body_bytes && t->body_.size() + n > *t->limits_.max_body_bytes) {
    t->body_too_large_ = true;
    return 0;
  }
  t->body_.append(data, n);
  return n;
}

CURLcode HttpTransfer::on_tls_context(CURL*, void* ssl_ctx, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, t->ca_file_.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace vn::base
