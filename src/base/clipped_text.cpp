#include "base/clipped_text.hpp"

namespace vn::base {

std::string_view clip_start(std::string_view text) {
  if (text.size() <= kClipLimit) return text;
  std::size_t end = kClipKeep;
  // Back off to the first byte of a character (UTF-8 continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_clipped(std::string_view text) { return text.size() > kClipLimit; }

std::string clip_length(std::string_view text) {
  return is_clipped(text) ? " (" + std::to_string(text.size()) + " bytes)" : std::string();
}

std::string clipped(std::string_view text) {
  if (!is_clipped(text)) return std::string(text);
  return std::string(clip_start(text)) + "\u2026" + clip_length(text);
}

}  // namespace vn::base
