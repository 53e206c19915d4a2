#include <array>
#include <vector>

#include "base/secure_random.hpp"

namespace velnor {

Expected<std::string> secure_random_hex(std::size_t bytes) {
  std::vector<std::byte> raw(bytes);
  if (auto filled = fill_secure_random(raw); !filled) return fail(filled.error());
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (std::byte b : raw) {
    const auto v = std::to_integer<unsigned>(b);
    text += DIGITS[v >> 4];
    text += DIGITS[v & 0xF];
  }
  return text;
}

}  // namespace velnor
