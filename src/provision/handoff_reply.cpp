/*
 * Reads the hand-off reply with a SAX-style reader that never builds a document tree.
 * HandoffReader receives the parser's events, tracks depth and fills a HandoffResponse only from
 * values at depth 1. Any value out of shape makes an event return false, which stops the parse.
 * read_handoff_response accepts the result only when the reader saw its top value close complete,
 * and credentials_from then judges the filled reply.
 */
#include "provision/handoff_reply.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

namespace vn::provision {

namespace {

using Json = nlohmann::json;

// The values index seen_ and the slot table, and in array form they are also the element
// positions, so ok, domain, extension, password, error is the array's required order.
enum Field : int { kOk, kDomain, kExtension, kPassword, kError, kFieldCount, kOther = -1 };

Field field_named(std::string_view key) {
  if (key == "ok") return kOk;
  if (key == "domain") return kDomain;
  if (key == "extension") return kExtension;
  if (key == "password") return kPassword;
  if (key == "error") return kError;
  return kOther;
}

// Follows the parser's events: the top value must be an object or an array; members and
// elements at depth 1 are the reply's fields; anything below an unknown member is skipped.
class HandoffReader {
 public:
  bool null() { return scalar(Kind::null, nullptr); }
  bool boolean(bool v) { return scalar(Kind::boolean, nullptr, v); }
  bool number_integer(Json::number_integer_t) { return scalar(Kind::other, nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(Kind::other, nullptr); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(Kind::other, nullptr); }
  bool string(Json::string_t& v) { return scalar(Kind::string, &v); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    if (depth_ != 1) return true;
    current_ = field_named(k);
    if (current_ == kOther) return true;
    // A repeated known member, such as two "ok" keys, fails the parse.
    if (seen_[current_]) return false;
    seen_[current_] = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool complete() const { return done_; }
  const HandoffResponse& reply() const { return reply_; }

 private:
  enum class Kind { null, boolean, string, other };

  // The field that the next value at depth 1 fills.
  Field next_field() {
    if (!in_array_) return current_;
    // In an array the n-th element fills field n; a sixth element yields kFieldCount and is
    // refused.
    return element_ < kFieldCount ? static_cast<Field>(element_++) : kFieldCount;
  }

  bool scalar(Kind kind, Json::string_t* text, bool flag = false) {
    // A bare scalar as the top value is refused.
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    const Field f = next_field();
    if (f == kFieldCount) return false;
    if (f == kOther) return true;
    if (f == kOk) {
      if (kind != Kind::boolean) return false;
      reply_.ok = flag;
      return true;
    }
    // Null leaves a string field empty, the same as an absent member.
    if (kind == Kind::null) return true;
    if (kind != Kind::string) return false;
    // Indexed by Field; slot 0 belongs to kOk, which has already returned, so it is never
    // dereferenced.
    std::optional<std::string>* slots[] = {nullptr, &reply_.domain, &reply_.extension, &reply_.password,
                                           &reply_.error};
    *slots[f] = std::move(*text);
    return true;
  }

  bool open(bool array) {
    if (depth_ == 0) {
      in_array_ = array;
    } else if (depth_ == 1 && next_field() != kOther) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ > 0) return true;
    // An array must have had all five elements and an object must have had ok, so {"ok":false}
    // completes but {"domain":"x"} does not.
    done_ = in_array_ ? element_ == kFieldCount : seen_[kOk];
    return done_;
  }

  HandoffResponse reply_;
  std::array<bool, kFieldCount> seen_{};
  int depth_ = 0;
  bool in_array_ = false;
  int element_ = 0;
  Field current_ = kOther;
  bool done_ = false;
};

}  // namespace

std::optional<HandoffResponse> read_handoff_response(std::string_view body) {
  // The parser would step over a byte order mark; the reply is plain JSON text.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  HandoffReader reader;
  const bool parsed = Json::sax_parse(body.begin(), body.end(), &reader, nlohmann::detail::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || !reader.complete()) return std::nullopt;
  return reader.reply();
}

base::Result<Credentials> credentials_from(const HandoffResponse& reply) {
  if (!reply.ok) return base::fail(reply.error.value_or("Handoff failed"));
  if (!reply.domain) return base::fail("Missing domain");
  if (!reply.extension) return base::fail("Missing extension");
  if (!reply.password) return base::fail("Missing password");
  return Credentials{*reply.domain, *reply.extension, *reply.password};
}

}  // namespace vn::provision
