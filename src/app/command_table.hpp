#pragma once
// The table of the page's commands: name, how it runs, and its runner.

#include <span>
#include <string_view>

#include "app/command_runner.hpp"

namespace vn::app {

enum class RunKind { at_once, task };

struct Command {
  std::string_view name;
  RunKind kind;
  Runner run;
};

std::span<const Command> command_table();

// Exact, byte-for-byte lookup; nullptr for a name that is not in the table.
const Command* find_command(std::string_view name);

}  // namespace vn::app
