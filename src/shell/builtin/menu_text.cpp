#include "shell/builtin/menu_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace velnor::shell::builtin {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::string_view PUNCTUATION = ",./;'[]\\-=`+*!@#$%^&";

// The key part of an accelerator, into `into`; false when it names no key.
bool read_key(std::string_view written, Accelerator& into) {
  const std::string k = lower(written);
  if (k.size() == 1) {
    const auto c = static_cast<unsigned char>(k[0]);
    if (!std::isalnum(c) && PUNCTUATION.find(k[0]) == std::string_view::npos) return false;
    into.character = k[0];
    return true;
  }
  if (k.size() >= 2 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (k.size() > 3) return false;
    const int n = std::stoi(k.substr(1));
    if (n < 1 || n > 24) return false;
    into.function = n;
    return true;
  }
  static constexpr std::array<std::pair<std::string_view, char>, 3> SPELLED{
      {{"plus", '+'}, {"minus", '-'}, {"comma", ','}}};
  for (const auto& [name, c] : SPELLED) {
    if (name == k) {
      into.character = c;
      return true;
    }
  }
  static constexpr std::array<std::pair<std::string_view, NamedKey>, 21> NAMED{{
      {"enter", NamedKey::enter},      {"return", NamedKey::enter},        {"space", NamedKey::space},
      {"tab", NamedKey::tab},          {"backspace", NamedKey::backspace}, {"delete", NamedKey::delete_key},
      {"escape", NamedKey::escape},    {"esc", NamedKey::escape},          {"up", NamedKey::up},
      {"down", NamedKey::down},        {"left", NamedKey::left},           {"right", NamedKey::right},
      {"arrowup", NamedKey::up},       {"arrowdown", NamedKey::down},      {"arrowleft", NamedKey::left},
      {"arrowright", NamedKey::right}, {"home", NamedKey::home},           {"end", NamedKey::end},
      {"pageup", NamedKey::page_up},   {"pagedown", NamedKey::page_down},  {"insert", NamedKey::insert},
  }};
  for (const auto& [name, key] : NAMED) {
    if (name == k) {
      into.named = key;
      return true;
    }
  }
  return false;
}

}  // namespace

MenuText read_menu_text(std::string_view written) {
  MenuText out;
  out.text.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '&' && i + 1 < written.size() && written[i + 1] == '&') {
      out.text += '&';
      ++i;
    } else if (c == '&' && i + 1 < written.size() && !out.mnemonic) {
      out.mnemonic = out.text.size();
    } else {
      out.text += c;
    }
  }
  return out;
}

std::string MenuText::marked(char mark) const {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (mnemonic == i) out += mark;
    out += text[i];
    if (text[i] == mark) out += mark;
  }
  return out;
}

Expected<Accelerator> parse_accelerator(std::string_view written) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // "Ctrl++" ends in the '+' key: split on '+' but let the last part be a lone '+'.
  while (start < written.size()) {
    std::size_t plus = written.find('+', start);
    if (plus == start && start + 1 == written.size()) {
      parts.push_back(written.substr(start));
      break;
    }
    if (plus == std::string_view::npos) plus = written.size();
    parts.push_back(written.substr(start, plus - start));
    start = plus + 1;
  }
  auto bad = [&](const std::string& why) {
    return fail("invalid accelerator \"" + std::string(written) + "\": " + why);
  };
  if (parts.empty()) return bad("it is empty");
  Accelerator chord;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmdorcontrol" || m == "commandorctrl") {
      chord.primary = true;
    } else if (m == "ctrl" || m == "control") {
      chord.control = true;
    } else if (m == "shift") {
      chord.shift = true;
    } else if (m == "alt" || m == "option") {
      chord.alt = true;
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      chord.super = true;
    } else {
      return bad("unknown modifier \"" + std::string(parts[i]) + "\"");
    }
  }
  if (!read_key(parts.back(), chord)) return bad("unknown key \"" + std::string(parts.back()) + "\"");
  return chord;
}

}  // namespace velnor::shell::builtin
