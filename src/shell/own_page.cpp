#include "shell/own_page.hpp"

#include "i18n/i18n.hpp"

namespace velnor::shell {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fill_page(std::string_view page, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(page.size());
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t open = page.find("{{", at);
    std::size_t close = open == std::string_view::npos ? open : page.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out += page.substr(at);
      break;
    }
    out += page.substr(at, open - at);
    std::string_view key = page.substr(open + 2, close - open - 2);
    if (key.starts_with("tr:")) {
      out += escape_html(i18n::tr(std::string(key.substr(3)).c_str()));
      at = close + 2;
      continue;
    }
    if (key == "lang") {
      out += escape_html(i18n::ui_language());
      at = close + 2;
      continue;
    }
    for (const auto& [name, value] : values) {
      if (name == key) {
        out += escape_html(value);
        break;
      }
    }
    at = close + 2;
  }
  return out;
}

}  // namespace velnor::shell
