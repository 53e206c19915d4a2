// Glob matching for label patterns and URL scopes.
#pragma once
#include <string_view>

namespace velnor {

// "*" matches any run of characters, the empty run included; every other character matches
// itself. The whole text must match.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velnor
