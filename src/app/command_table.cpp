/*
 * Declares the fixed table of page commands and the lookups over it. Each row pairs a command name
 * with its RunKind and a runner built from the body and its argument keys. invoke_handler finds a
 * row by the call's name and hands the call to that runner, which decodes the arguments, runs the
 * body and answers.
 */
#include "app/command_table.hpp"

#include <cstdint>
#include <string>

#include "app/contacts_scan.hpp"
#include "app/window_commands.hpp"
#include "engine/commands.hpp"
#include "history/call_log.hpp"
#include "provision/credential_commands.hpp"
#include "provision/handoff.hpp"
#include "update/update_commands.hpp"

namespace vn::app {

namespace {

// A row's keys are given in the order of the body's parameters and are decoded into them by
// position; if a name were given twice, only the first row would be found.
const Command kCommands[] = {
    {"cmd_register", RunKind::at_once, run_at_once<&engine::cmd_register, "domain", "extension", "password">},
    {"cmd_unregister", RunKind::at_once, run_at_once<&engine::cmd_unregister>},
    {"cmd_call", RunKind::at_once, run_at_once<&engine::cmd_call, "address">},
    {"cmd_accept", RunKind::at_once, run_at_once<&engine::cmd_accept>},
    {"cmd_hangup", RunKind::at_once, run_at_once<&engine::cmd_hangup>},
    {"cmd_hold", RunKind::at_once, run_at_once<&engine::cmd_hold>},
    {"cmd_resume", RunKind::at_once, run_at_once<&engine::cmd_resume>},
    {"cmd_send_dtmf", RunKind::at_once, run_at_once<&engine::cmd_send_dtmf, "digit">},
    {"cmd_transfer", RunKind::at_once, run_at_once<&engine::cmd_transfer, "target">},
    {"cmd_redirect", RunKind::at_once, run_at_once<&engine::cmd_redirect, "target">},
    // Waits for a device change the desktop told of to be taken in by the engine thread.
    {"cmd_list_audio_devices", RunKind::task, run_blocking_as_task<&engine::cmd_list_audio_devices>},
    {"cmd_set_input_device", RunKind::at_once, run_at_once<&engine::cmd_set_input_device, "id">},
    {"cmd_set_output_device", RunKind::at_once, run_at_once<&engine::cmd_set_output_device, "id">},
    {"cmd_set_mute", RunKind::at_once, run_at_once<&engine::cmd_set_mute, "on">},
    {"cmd_set_always_on_top", RunKind::at_once, run_window_at_once<&cmd_set_always_on_top, "on">},
    {"cmd_set_mini", RunKind::at_once, run_window_at_once<&cmd_set_mini, "on">},
    {"cmd_sync_windows_contacts", RunKind::at_once, run_at_once<&cmd_sync_windows_contacts>},
    {"cmd_handle_token", RunKind::task, run_as_task<&provision::cmd_handle_token, "token">},
    {"cmd_save_credentials", RunKind::task, run_as_task<&provision::cmd_save_credentials, "domain", "ext", "pass">},
    {"cmd_load_saved_credentials", RunKind::task, run_as_task<&provision::cmd_load_saved_credentials>},
    {"cmd_clear_credentials", RunKind::task, run_as_task<&provision::cmd_clear_credentials>},
    {"cmd_get_history", RunKind::task, run_as_task<&history::cmd_get_history>},
    {"cmd_log_call", RunKind::task, run_as_task<&history::cmd_log_call, "remote", "duration", "direction">},
    {"cmd_check_update", RunKind::task, run_as_task<&update::cmd_check_update>},
    {"cmd_install_update", RunKind::task, run_as_task<&update::cmd_install_update>},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  // A linear scan over the 25 rows, returning the first exact match.
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

bool invoke_handler(shell::Invoke& call) {
  const Command* command = find_command(call.name);
  // An unknown name leaves the call unanswered, so the caller decides what to do with it.
  if (command == nullptr) return false;
  // Task runners move the call into their task, so the call must not be used after this.
  command->run(call);
  return true;
}

}  // namespace vn::app
