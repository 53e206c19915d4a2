#include "services/open_rules.hpp"

#include <algorithm>
#include <regex>

#include "base/glob.hpp"

namespace velnor::services {

bool in_url_scope(const std::vector<std::string>& allow, std::string_view url) {
  return std::any_of(allow.begin(), allow.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, url); });
}

bool matches_open_pattern(std::string_view address) {
  static const std::regex OPEN_PATTERN(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
                                       std::regex::ECMAScript | std::regex::optimize);
  // The pattern is anchored and ends in ".+" without "$", so whether it matches is settled by
  // the longest prefix ("https://") plus two characters. Matching only a short head keeps the
  // regex engine, which recurses per character, off a page-supplied address of any length.
  constexpr std::size_t HEAD = 32;
  const std::string head(address.substr(0, HEAD));
  return std::regex_search(head, OPEN_PATTERN, std::regex_constants::match_continuous);
}

}  // namespace velnor::services
