// The strict reader of the billing service's reply, beyond the cases the loopback test shows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "provision/handoff_reply.hpp"

namespace vn::provision {
namespace {

using Text = std::optional<std::string>;

struct Case {
  std::string body;
  std::optional<HandoffResponse> want;
};

TEST(HandoffResponseReader, ReadsStrictly) {
  const HandoffResponse full{true, "d", "e", "p", "x"};
  const HandoffResponse refused{false, Text{}, Text{}, Text{}, Text{}};
  const std::vector<Case> cases = {
      // White space around the value, and only that.
      {" \t\r\n{\"ok\":false}\n\t ", refused},
      {"\xEF\xBB\xBF{\"ok\":false}", std::nullopt},
      {"{\"ok\":false}\f", std::nullopt},
      {"{\"ok\":false}{}", std::nullopt},
      {"{\"ok\":false},", std::nullopt},
      {"   ", std::nullopt},
      // Only an object or an array.
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"\"ok\"", std::nullopt},
      {"7", std::nullopt},
      // Known members: their types, and each at most once.
      {R"({"ok":true,"domain":"d","extension":"e","password":"p","error":"x"})", full},
      {R"({"ok":null})", std::nullopt},
      {R"({"ok":false,"domain":7})", std::nullopt},
      {R"({"ok":false,"extension":true})", std::nullopt},
      {R"({"ok":false,"password":{}})", std::nullopt},
      {R"({"ok":false,"error":["x"]})", std::nullopt},
      {R"({"ok":false,"error":null,"error":null})", std::nullopt},
      {R"({"ok":false,"ok":false})", std::nullopt},
      // Other members are skipped, repeated or nested; their JSON must still be well formed.
      {R"({"x":1,"x":{"ok":1,"domain":[{}]},"ok":false,"y":[[null]]})", refused},
      {R"({"ok":false,"x":[1,}]})", std::nullopt},
      {R"({"ok":false,"x":"\ud800"})", std::nullopt},
      {"{\"ok\":false,\"x\":\"\xC3\x28\"}", std::nullopt},
      // The array form: five elements in field order, same types.
      {R"([true,"d","e","p","x"])", full},
      {R"([false,null,null,null,null])", refused},
      {R"(["true",null,null,null,null])", std::nullopt},
      {R"([false,1,null,null,null])", std::nullopt},
      {R"([false,null,null,null,{}])", std::nullopt},
      {R"([false,null,[],null,null])", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = read_handoff_response(c.body);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.body;
    if (!got) continue;
    EXPECT_EQ(got->ok, c.want->ok) << c.body;
    EXPECT_EQ(got->domain, c.want->domain) << c.body;
    EXPECT_EQ(got->extension, c.want->extension) << c.body;
    EXPECT_EQ(got->password, c.want->password) << c.body;
    EXPECT_EQ(got->error, c.want->error) << c.body;
  }
}

}  // namespace
}  // namespace vn::provision
