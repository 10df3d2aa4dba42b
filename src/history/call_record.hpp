#pragma once
// `CallRecord`: one history row as the page receives it.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vn::history {

struct CallRecord {
  std::int64_t id = 0;
  std::string remote;
  std::string direction;
  std::int64_t duration = 0;
  std::int64_t timestamp = 0;
};

// {"id","remote","direction","duration","timestamp"} in this order.
base::Json to_json(const CallRecord& r);

base::Json to_json(const std::vector<CallRecord>& records);

}  // namespace vn::history
