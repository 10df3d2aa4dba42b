// The window commands act on the calling window through the shell's two window operations only.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_commands.hpp"

namespace vn::app {
namespace {

// Records each window operation as text in calls, in order, and still records the call when
// failure is set before returning that text as the error. Tests can therefore see both which calls
// were made and how an error is passed back.
class FakeWindow : public shell::Window {
 public:
  std::string label() const override { return "main"; }
  base::Result<void> set_always_on_top(bool on) override {
    calls.push_back(on ? "on_top true" : "on_top false");
    if (failure) return base::fail(*failure);
    return {};
  }
  base::Result<void> set_inner_size(int width, int height) override {
    calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    if (failure) return base::fail(*failure);
    return {};
  }

  std::vector<std::string> calls;
  std::optional<std::string> failure;
};

TEST(WindowCommands, EachMakesExactlyItsOneWindowCall) {
  using Command = base::Result<base::Json> (*)(shell::Window&, bool);
  const std::vector<std::tuple<Command, bool, std::string>> cases{
      {cmd_set_mini, true, "size 320x118"},
      {cmd_set_mini, false, "size 380x680"},
      {cmd_set_always_on_top, true, "on_top true"},
      {cmd_set_always_on_top, false, "on_top false"},
  };
  for (const auto& [command, on, call] : cases) {
    FakeWindow window;
    const auto result = command(window, on);
    ASSERT_TRUE(result.ok()) << call;
    // Success carries a JSON null, not an empty object.
    EXPECT_TRUE(result->is_null()) << call;
    EXPECT_EQ(window.calls, std::vector<std::string>{call});
  }
}

// cmd_set_mini keeps no memory of the previous mode: each call with false sets the normal size
// again.
TEST(WindowCommands, LeavingCompactModeNeverEnteredStillSetsTheNormalSize) {
  FakeWindow window;
  ASSERT_TRUE(cmd_set_mini(window, false).ok());
  ASSERT_TRUE(cmd_set_mini(window, false).ok());
  EXPECT_EQ(window.calls, (std::vector<std::string>{"size 380x680", "size 380x680"}));
}

TEST(WindowCommands, RejectWithTheShellsText) {
  // The shell's error text must come back unchanged, with nothing added around it.
  for (const auto command : {cmd_set_mini, cmd_set_always_on_top}) {
    FakeWindow window;
    window.failure = "the window is gone";
    const auto result = command(window, true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the window is gone");
  }
}

}  // namespace
}  // namespace vn::app
