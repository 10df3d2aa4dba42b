#pragma once
// What the network monitor makes of each judgment of whether the SIP server can be reached,
// apart from the lookups and route queries that feed it, so that one table can test it on every
// system. A name that does not resolve is no verdict: the name service may be down while the
// network is up (a laptop's network often comes up with its route first and its name servers a
// moment later), so nothing is told then and the server is judged again by itself, soon, with no
// route change needed; the first judgment that finds the server after such lookups counts as its
// return, even when its reachability was told before, so that the registrations are retried.

#include <chrono>
#include <optional>

namespace vn::platform {

// How the server's name lookup ended. A lookup that does not answer within LOOKUP_LIMIT (a
// name server that drops the queries; the system's resolver sets no limit of its own) counts as
// failed.
enum class Lookup { answered, failed, timed_out };

inline constexpr std::chrono::seconds LOOKUP_LIMIT{3};

// The pause before the server is judged again after the n-th lookup in a row that did not
// answer: FIRST_LOOKUP_RETRY, doubling, never more than LONGEST_LOOKUP_RETRY.
inline constexpr std::chrono::seconds FIRST_LOOKUP_RETRY{1};
inline constexpr std::chrono::seconds LONGEST_LOOKUP_RETRY{4};

class NetworkVerdict {
 public:
  struct Step {
    std::optional<bool> tell;                         // the reachability to tell, if any
    std::optional<std::chrono::seconds> judge_again;  // judge again by itself after this pause
    bool operator==(const Step&) const = default;
  };

  // One judgment: how the lookup ended and, when it answered, whether the kernel has a route to
  // one of the server's addresses (a route of its own or a default route).
  Step judged(Lookup lookup, bool routed);

 private:
  std::optional<bool> told_;
  int unanswered_ = 0;  // lookups in a row that did not answer
};

}  // namespace vn::platform
