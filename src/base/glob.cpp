#include "base/glob.hpp"

#include <cstddef>

namespace velnor {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy with one backtrack point: the last "*" seen absorbs one more character whenever the
  // rest fails. Linear in practice and never recursive, whatever the input.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace velnor
