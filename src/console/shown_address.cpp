#include "console/shown_address.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velnor::console {

namespace {

constexpr std::string_view HIDDEN = "<hidden>";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A parameter's name may be escaped ("%63ode") or carry any prefix ("provider_token"), so names
// are compared decoded and by what they contain.
std::string decoded_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += name[i] == '+' ? ' ' : name[i];
    }
  }
  return lower(out);
}

bool names_a_secret(std::string_view name) {
  const std::string decoded = decoded_name(name);
  static constexpr std::array<std::string_view, 5> EXACT = {"code", "state", "redirect_to", "redirect_uri", "nonce"};
  return std::find(EXACT.begin(), EXACT.end(), decoded) != EXACT.end() || decoded.find("token") != std::string::npos ||
         decoded.find("secret") != std::string::npos || decoded.find("password") != std::string::npos;
}

}  // namespace

std::string shown_address(std::string_view address) {
  const auto hash = address.find('#');
  const std::string_view before_fragment = address.substr(0, hash);
  const auto question = before_fragment.find('?');

  std::string shown(before_fragment.substr(0, question));
  // Credentials before the host ("https://user:password@host/").
  if (const auto scheme_end = shown.find("://"); scheme_end != std::string::npos) {
    const auto authority = scheme_end + 3;
    const auto authority_end = shown.find('/', authority);
    const auto at = shown.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end);
    if (at != std::string::npos && at >= authority) shown.replace(authority, at - authority, HIDDEN);
  }
  if (question != std::string_view::npos) {
    shown += '?';
    std::string_view query = before_fragment.substr(question + 1);
    bool first = true;
    while (true) {
      const auto amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      if (!first) shown += '&';
      first = false;
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && names_a_secret(pair.substr(0, eq))) {
        shown.append(pair.substr(0, eq + 1)).append(HIDDEN);
      } else {
        shown.append(pair);
      }
      if (amp == std::string_view::npos) break;
      query = query.substr(amp + 1);
    }
  }
  if (hash != std::string_view::npos) shown.append("#").append(HIDDEN);
  return shown;
}

}  // namespace velnor::console
