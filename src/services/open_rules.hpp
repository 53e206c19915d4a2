// The two rules that decide which addresses a page may have opened outside: the opener's URL
// scope (glob patterns) and the shell service's open pattern. Both look at the address exactly
// as the page sent it; only the kinds of address in config/external_schemes.hpp ever pass.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velnor::services {

// True when one of the patterns ("*" = any run, the empty one included) matches the whole URL.
bool in_url_scope(const std::vector<std::string>& allow, std::string_view url);

// The address begins with one of the external prefixes followed by a word character, and goes
// on for at least one more character: "^((http://\w+)|(https://\w+)|(mailto:\w+)|(tel:\w+)).+".
bool matches_open_pattern(std::string_view address);

// The grant names no program, so an address is opened with the default one or not at all.
inline constexpr const char* NAMED_PROGRAM_REFUSED = "opening with a named program is not permitted";

// A link handler's page script with its list of external prefixes filled in: the script holds
// the placeholder EXTERNAL_PREFIXES_PLACEHOLDER where a JavaScript array of them belongs.
inline constexpr std::string_view EXTERNAL_PREFIXES_PLACEHOLDER = "__VELNOR_EXTERNAL_PREFIXES__";
std::string with_external_prefixes(std::string_view page_script);

}  // namespace velnor::services
