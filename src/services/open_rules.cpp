#include "services/open_rules.hpp"

#include <algorithm>
#include <regex>

#include <nlohmann/json.hpp>

#include "base/glob.hpp"
#include "config/external_schemes.hpp"
#include "shell/host_service.hpp"

namespace velnor::services {

bool in_url_scope(const std::vector<std::string>& allow, std::string_view url) {
  return std::any_of(allow.begin(), allow.end(), [&](const std::string& pattern) { return glob_match(pattern, url); });
}

namespace {

// None of the prefixes holds a character that is special in a regular expression.
constexpr bool regex_plain(std::string_view text) {
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || c == ':' || c == '/')) return false;
  return true;
}
static_assert(std::all_of(std::begin(config::EXTERNAL_ADDRESS_PREFIXES), std::end(config::EXTERNAL_ADDRESS_PREFIXES),
                          regex_plain));

std::string open_pattern() {
  std::string pattern = "^(";
  for (std::string_view prefix : config::EXTERNAL_ADDRESS_PREFIXES) {
    if (pattern.size() > 2) pattern += '|';
    pattern += '(';
    pattern += prefix;
    pattern += R"(\w+))";
  }
  return pattern + ").+";
}

}  // namespace

bool matches_open_pattern(std::string_view address) {
  static const std::regex OPEN_PATTERN(open_pattern(), std::regex::ECMAScript | std::regex::optimize);
  // The pattern is anchored and ends in ".+" without "$", so whether it matches is settled by
  // the longest prefix plus two characters. Matching only a short head keeps the regex engine,
  // which recurses per character, off a page-supplied address of any length.
  constexpr std::size_t HEAD = 32;
  static_assert(std::all_of(std::begin(config::EXTERNAL_ADDRESS_PREFIXES), std::end(config::EXTERNAL_ADDRESS_PREFIXES),
                            [](std::string_view prefix) { return prefix.size() + 2 <= HEAD; }));
  const std::string head(address.substr(0, HEAD));
  return std::regex_search(head, OPEN_PATTERN, std::regex_constants::match_continuous);
}

std::string with_external_prefixes(std::string_view page_script) {
  std::string script(page_script);
  shell::Json prefixes = shell::Json::array();
  for (std::string_view prefix : config::EXTERNAL_ADDRESS_PREFIXES) prefixes.push_back(prefix);
  for (auto at = script.find(EXTERNAL_PREFIXES_PLACEHOLDER); at != std::string::npos;
       at = script.find(EXTERNAL_PREFIXES_PLACEHOLDER, at))
    script.replace(at, EXTERNAL_PREFIXES_PLACEHOLDER.size(), prefixes.dump());
  return script;
}

}  // namespace velnor::services
