/*
 * Fills the values into a text in one pass from left to right. Inserted values are not scanned
 * again, so a "%s" inside a value stays as it is.
 */
#include <cctype>

#include "i18n/i18n.hpp"

namespace velnor::i18n {

std::string format(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t next = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%' || at + 1 == text.size()) {
      out += text[at];
      continue;
    }
    if (text[at + 1] == '%') {
      out += '%';
      ++at;
      continue;
    }
    // "%s", or "%N$s" with N from 1.
    std::size_t end = at + 1;
    std::size_t index = next;
    bool numbered = false;
    if (std::isdigit(static_cast<unsigned char>(text[end])) && text[end] != '0') {
      // The bound keeps `n` from overflowing: after four digits a fifth is no '$', so the
      // directive fails. "%2$s" gives n = 2 and index 1.
      std::size_t n = 0;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && n < 1000)
        n = n * 10 + static_cast<std::size_t>(text[end++] - '0');
      if (end < text.size() && text[end] == '$') {
        index = n - 1;
        numbered = true;
        ++end;
      } else {
        end = text.size();  // not a directive
      }
    }
    if (end < text.size() && text[end] == 's' && index < values.size()) {
      out += *(values.begin() + index);
      if (!numbered) ++next;
      // The loop's own increment then steps past the 's'.
      at = end;
      continue;
    }
    // Only the '%' is copied here; what follows it goes through the loop as ordinary text.
    out += '%';
  }
  return out;
}

}  // namespace velnor::i18n
