/*
 * UTF-8 and UTF-16 conversion built on one decoder and one encoder. next_code_point decodes a
 * single character, and utf8_lossy and utf8_to_utf16 loop over it. append_utf8 encodes without
 * checks; char_to_utf8 screens its input first. utf16_to_utf8_lossy pairs surrogates itself before
 * encoding.
 */
#include "base/utf.hpp"

#include <cstdint>

namespace vn::base {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes the character at `pos` and advances past it. An ill-formed sequence yields U+FFFD
// and advances past its maximal subpart only: the longest prefix that could still begin a
// well-formed sequence (at least one byte), so the byte that broke it is decoded afresh.
char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
  // The caller keeps pos below bytes.size().
  const auto lead = static_cast<std::uint8_t>(bytes[pos++]);
  if (lead < 0x80) return lead;

  int needed = 0;
  char32_t cp = 0;
  // The second byte's allowed range excludes overlong forms, surrogates and values past U+10FFFF.
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, so they go to the else branch. So do
  // bytes 0x80 to 0xBF and anything from 0xF5 up.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    // With lead E0, a second byte below A0 would be an overlong form. With lead ED, a second byte
    // above 9F would encode a surrogate from D800 to DFFF.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    // With lead F0, a second byte below 90 would be overlong. With lead F4, a second byte above 8F
    // would go past U+10FFFF.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return replacement;
  }

  for (int i = 0; i < needed; ++i) {
    // The bytes already read stay consumed, so "E2 82" at the end of the input becomes a single
    // U+FFFD.
    if (pos >= bytes.size()) return replacement;
    const auto b = static_cast<std::uint8_t>(bytes[pos]);
    // pos is not advanced past the bad byte, so it is decoded again on the next call. For example,
    // "E2 41" yields U+FFFD and then 'A'.
    if (b < lower || b > upper) return replacement;
    // Only the second byte has the narrowed range; later bytes take any continuation value.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string char_to_utf8(char32_t c) {
  // append_utf8 encodes surrogates and values past U+10FFFF unchecked, so they are replaced here.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    // next_code_point never yields a surrogate or anything past U+10FFFF. For example, U+1F600
    // gives v = 0xF600, which becomes the units D83D and DE00.
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 | (v >> 10));
      out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
    }
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // For the pair D83D DE00, ((0x3D) << 10) + 0x200 + 0x10000 gives 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace vn::base
