#pragma once
// The engine's page commands, answered at once on the thread that delivers them. None waits for
// the engine's outcome: progress reaches the page later as "linphone:event".

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/nul_byte.hpp"
#include "base/result.hpp"

namespace vn::engine {

using base::nul_byte_message;

// Texts handed to the engine must be NUL-terminated, so a text holding a NUL byte cannot be: a
// NUL-terminated copy (use c_str()), or the NUL-byte message for the first NUL byte.
base::Result<std::string> c_text(std::string_view text);

// Adds one account (the newest becomes the default) and starts its registration over TLS.
base::Result<base::Json> cmd_register(const std::string& domain, const std::string& extension,
                                      const std::string& password);
// Removes every account and every authentication information.
base::Result<base::Json> cmd_unregister();

base::Result<base::Json> cmd_call(const std::string& address);
base::Result<base::Json> cmd_accept();
base::Result<base::Json> cmd_hangup();
base::Result<base::Json> cmd_hold();
base::Result<base::Json> cmd_resume();
// `digit` is one character; only "0123456789*#ABCD" are digits.
base::Result<base::Json> cmd_send_dtmf(char32_t digit);
base::Result<base::Json> cmd_transfer(const std::string& target);
base::Result<base::Json> cmd_redirect(const std::string& target);

// The engine's sound devices as an array of {"id", "name", "kind"}, in the engine's order.
base::Result<base::Json> cmd_list_audio_devices();
base::Result<base::Json> cmd_set_input_device(const std::string& id);
base::Result<base::Json> cmd_set_output_device(const std::string& id);

// Mutes (true) or unmutes the engine's microphone.
base::Result<base::Json> cmd_set_mute(bool on);

}  // namespace vn::engine
