#pragma once
// UTF-8 / UTF-16 conversion with U+FFFD for anything that is not a valid character.

#include <string>
#include <string_view>

namespace vn::base {

// Decodes bytes as UTF-8; each maximal ill-formed subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// One character as UTF-8; a value that is no Unicode scalar becomes U+FFFD.
std::string char_to_utf8(char32_t c);

// Appends a code point up to U+10FFFF in UTF-8 form, unchecked: a surrogate gets its three-byte
// generalised form.
void append_utf8(std::string& out, char32_t c);

// UTF-8 (valid, e.g. from a JSON string) to UTF-16 code units; characters outside the basic
// plane become surrogate pairs.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

}  // namespace vn::base
