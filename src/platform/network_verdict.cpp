/*
 * Turns each lookup's outcome into what to tell and when to look again.
 */
#include "platform/network_verdict.hpp"

#include <algorithm>

namespace vn::platform {

NetworkVerdict::Step NetworkVerdict::judged(Lookup lookup, bool routed) {
  if (lookup != Lookup::answered) {
    ++unanswered_;
    // With 1, 2 and 3 misses in a row the pause is 1 s, 2 s and 4 s, then it stays at 4 s. Capping
    // the doublings at 8 keeps the shift small.
    const int doublings = std::min(unanswered_ - 1, 8);
    return {std::nullopt, std::min(FIRST_LOOKUP_RETRY * (1 << doublings), LONGEST_LOOKUP_RETRY)};
  }
  // A route found after misses is told even if unchanged.
  const bool found_again = routed && unanswered_ > 0;
  unanswered_ = 0;
  if (told_ == routed && !found_again) return {};
  told_ = routed;
  return {routed, std::nullopt};
}

}  // namespace vn::platform
