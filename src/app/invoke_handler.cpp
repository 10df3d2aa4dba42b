/*
 * Sends a page call to its command table row; unknown names return false.
 */
#include "app/invoke_handler.hpp"

#include "app/command_table.hpp"

namespace vn::app {

bool invoke_handler(shell::Invoke& call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  command->run(call);
  return true;
}

}  // namespace vn::app
