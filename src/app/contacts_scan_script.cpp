/*
 * Encodes a script for PowerShell's -EncodedCommand as the base64 of its UTF-16 code units, low
 * byte first.
 */
#include "app/contacts_scan_script.hpp"

#include <openssl/evp.h>

#include "base/utf.hpp"

namespace vn::app {

std::string encode_powershell_command(std::string_view script) {
  std::string bytes;
  for (const char16_t unit : base::utf8_to_utf16(script)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  // EVP_EncodeBlock writes 4 characters per started 3 bytes, padded, plus a terminating NUL.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  // Drops the trailing NUL: 2 bytes size the buffer as 4 * 1 + 1 = 5, and the returned length is
  // 4.
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

}  // namespace vn::app
