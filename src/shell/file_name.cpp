#include "shell/file_name.hpp"

#include <cstdint>

namespace velnor::shell {
namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t utf8_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t b = byte(at);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr std::uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < LEAST[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return 0;  // control characters
  return len;
}

bool is_trimmed(char c) { return c == '.' || c == ' '; }

}  // namespace

std::string sanitize_file_name(std::string_view suggested, std::string_view fallback) {
  std::string name;
  for (std::size_t at = 0; at < suggested.size();) {
    char c = suggested[at];
    if (c == '/' || c == '\\') {
      name += '_';
      ++at;
      continue;
    }
    std::size_t len = utf8_length(suggested, at);
    if (len == 0) {
      ++at;
      continue;
    }
    name.append(suggested, at, len);
    at += len;
  }
  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  name = name.substr(first, last - first);

  if (name.size() > NAME_MAX_BYTES) {
    std::size_t dot = name.rfind('.');
    std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
    std::size_t keep = NAME_MAX_BYTES - ext.size();
    // Back up to the start of a character so no sequence is cut in two.
    while (keep > 0 && (static_cast<std::uint8_t>(name[keep]) & 0xC0) == 0x80) --keep;
    name = name.substr(0, keep) + ext;
  }
  if (name.empty()) return std::string(fallback);
  return name;
}

}  // namespace velnor::shell
