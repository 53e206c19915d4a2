// The navigation allow-list: the web view stays on the service, its sign-in partners and the
// local machine. Decided on the host exactly as the URL parser produced it.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace velnor::navigation {

enum class MatchKind { EXACT, SUFFIX };

struct AllowEntry {
  std::string pattern;  // lower-case ASCII, compared byte for byte
  MatchKind kind;
};

// The eleven entries in the order they are tested, fixed by the build settings.
const std::array<AllowEntry, 11>& allow_list();

// True when `host` (a URL's serialised host, "" for none) matches an entry of the list.
bool is_host_allowed(std::string_view host);

// True lets the navigation proceed; false cancels it and logs the refused URL on standard
// output as "[Velnor] Blocked navigation to: <href>".
bool is_navigation_allowed(const url::Url& target);

// The same refusal line, for a navigation the shell's other rules refuse (the top document's, the
// sign-in material's): "[Velnor] Blocked navigation to: <href>", the href as a line shows addresses.
void log_blocked_navigation(const url::Url& target);

}  // namespace velnor::navigation
