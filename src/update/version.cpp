#include "update/version.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vn::update {

namespace {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length in bytes of the UTF-8 sequence that a lead byte begins; 0 for a byte that begins none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The character that the bytes of `s` encode (already known to be one sequence); an overlong
// form gives U+FFFD, which is no white space.
char32_t decode(std::string_view s) {
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> s.size());
  for (std::size_t i = 1; i < s.size(); ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c < kSmallest[s.size()] ? char32_t{0xFFFD} : c;
}

// The white-space character that `text` begins with, as its byte length; 0 when it begins with
// anything else.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t n = sequence_length(static_cast<unsigned char>(text[0]));
  if (n == 0 || n > text.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return is_white_space(decode(text.substr(0, n))) ? n : 0;
}

// The same at the end of `text`.
std::size_t trailing_space(std::string_view text) {
  for (std::size_t n = 1; n <= std::min<std::size_t>(4, text.size()); ++n) {
    const std::string_view tail = text.substr(text.size() - n);
    if (sequence_length(static_cast<unsigned char>(tail[0])) == n) return leading_space(tail) == n ? n : 0;
  }
  return 0;
}

std::string_view trimmed(std::string_view text) {
  while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::uint32_t> read_number(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> version_numbers(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  while (true) {
    const std::size_t dot = text.find('.');
    if (auto n = read_number(trimmed(text.substr(0, dot)))) numbers.push_back(*n);
    if (dot == std::string_view::npos) return numbers;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

bool is_newer_version(std::string_view latest, std::string_view current) {
  return version_numbers(latest) > version_numbers(current);
}

}  // namespace vn::update
