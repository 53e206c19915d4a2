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
  static constexpr std::array<std::string_view, 4> EXACT = {"state", "redirect_to", "redirect_uri", "nonce"};
  // "sig" stands for signatures (X-Goog-Signature, X-Amz-Signature, sig), "key" for API keys,
  // "code" for authorisation codes (auth_code), "auth" and "session" for what stands in for them.
  static constexpr std::array<std::string_view, 10> PARTS = {"token", "secret", "password", "sig",     "key",
                                                             "code",  "otp",    "auth",     "session", "credential"};
  if (std::find(EXACT.begin(), EXACT.end(), decoded) != EXACT.end()) return true;
  return std::any_of(PARTS.begin(), PARTS.end(),
                     [&](std::string_view part) { return decoded.find(part) != std::string::npos; });
}

// A segment's parameters (";jsessionid=..."), with secret values hidden as in the query.
std::string hide_path_parameters(std::string_view path) {
  std::string shown;
  std::size_t i = 0;
  while (i < path.size()) {
    const auto semicolon = path.find(';', i);
    shown.append(path.substr(i, semicolon == std::string_view::npos ? std::string_view::npos : semicolon + 1 - i));
    if (semicolon == std::string_view::npos) break;
    const std::size_t end = std::min(path.find_first_of(";/", semicolon + 1), path.size());
    const std::string_view parameter = path.substr(semicolon + 1, end - semicolon - 1);
    const auto eq = parameter.find('=');
    if (eq != std::string_view::npos && names_a_secret(parameter.substr(0, eq)))
      shown.append(parameter.substr(0, eq + 1)).append(HIDDEN);
    else
      shown.append(parameter);
    i = end;
  }
  return shown;
}

// A sign-in's value is the path segment after one of these.
constexpr std::array<std::string_view, 2> VALUE_PATHS = {"/auth/callback/", "/auth/complete/"};

// `path` with the segment after each of VALUE_PATHS hidden.
std::string shown_path(std::string_view path) {
  std::string shown;
  std::size_t from = 0;
  while (true) {
    std::size_t found = std::string_view::npos;
    std::size_t length = 0;
    for (std::string_view prefix : VALUE_PATHS) {
      const auto at = path.find(prefix, from);
      if (at < found) {
        found = at;
        length = prefix.size();
      }
    }
    if (found == std::string_view::npos) break;
    const std::size_t value = found + length;
    const std::size_t value_end = std::min(path.find('/', value), path.size());
    shown.append(path.substr(from, value - from));
    if (value_end > value) shown.append(HIDDEN);
    from = value_end;
  }
  shown.append(path.substr(from));
  return hide_path_parameters(shown);
}

}  // namespace

std::string shown_address(std::string_view address) {
  const auto hash = address.find('#');
  const std::string_view before_fragment = address.substr(0, hash);
  const auto question = before_fragment.find('?');

  std::string shown = shown_path(before_fragment.substr(0, question));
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
    while (true) {
      // Both "&" and ";" separate parameters, as some servers read them.
      const auto end = query.find_first_of("&;");
      const std::string_view pair = query.substr(0, end);
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && names_a_secret(pair.substr(0, eq))) {
        shown.append(pair.substr(0, eq + 1)).append(HIDDEN);
      } else {
        shown.append(pair);
      }
      if (end == std::string_view::npos) break;
      shown += query[end];
      query = query.substr(end + 1);
    }
  }
  if (hash != std::string_view::npos) shown.append("#").append(HIDDEN);
  return shown;
}

std::string shown_invalid_address(std::string_view address) {
  return "of " + std::to_string(address.size()) + " bytes";
}

}  // namespace velnor::console
