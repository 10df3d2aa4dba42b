/*
 * Builds the page's JSON for history rows: one object per CallRecord, and an array for a list,
 * which is empty when there are no records.
 */
#include "history/call_record.hpp"

namespace vn::history {

base::Json to_json(const CallRecord& r) {
  base::Json j = base::Json::object();
  j["id"] = r.id;
  j["remote"] = r.remote;
  j["direction"] = r.direction;
  j["duration"] = r.duration;
  j["timestamp"] = r.timestamp;
  return j;
}

base::Json to_json(const std::vector<CallRecord>& records) {
  base::Json list = base::Json::array();
  for (const auto& r : records) list.push_back(to_json(r));
  return list;
}

}  // namespace vn::history
