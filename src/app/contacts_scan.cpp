/*
 * Runs the built-in contacts script through PowerShell and returns the contacts it printed as a
 * JSON array. The script is passed as -EncodedCommand, the base64 of its UTF-16LE code units, so
 * it needs no quoting on the command line.
 */
#include "app/contacts_scan.hpp"

#include <vector>

#include <openssl/evp.h>

#include "app/contacts_scan_lines.hpp"
#include "base/utf.hpp"
#include "platform/process.hpp"

namespace vn::app {

std::string encode_powershell_command(std::string_view script) {
  std::string bytes;
  for (const char16_t unit : base::utf8_to_utf16(script)) {
    // The low byte goes first, as UTF-16LE requires.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  // EVP_EncodeBlock writes 4 characters per started 3 bytes, padded, plus a terminating NUL.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  // Drops the NUL: 5 bytes size the buffer as 4 * 2 + 1 = 9, and EVP_EncodeBlock returns 8.
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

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
