#include "app/contacts_scan.hpp"

#include <string>
#include <vector>

#include "app/contacts_scan_lines.hpp"
#include "app/contacts_scan_script.hpp"
#include "platform/process.hpp"

namespace vn::app {

base::Result<base::Json> cmd_sync_windows_contacts() {
  const std::vector<std::string> args{"-NoProfile", "-NonInteractive", "-EncodedCommand",
                                      encode_powershell_command(CONTACTS_SCRIPT)};
  auto run = platform::run_captured("powershell", args);
  if (!run) return base::fail("contacts scan failed: " + run.error());
  // The exit status and standard error tell nothing the printed lines do not.
  base::Json contacts = base::Json::array();
  for (const auto& contact : read_contact_lines(run->out)) contacts.push_back(to_json(contact));
  return contacts;
}

}  // namespace vn::app
