// The permission catalogue of every command area and the one grant: the window `main`, for
// pages of the application's own origin, may call each area's default set.
//
// The table is resolved once at start-up and only read afterwards, so any thread may consult
// it. Nothing in the program changes a grant at run time.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_catalogue.hpp"
#include "base/expected.hpp"

namespace velnor::config {

enum class OriginKind {
  own,     // same scheme, host and port as the frontend location; any path
  remote,  // every other page, the allow-listed partners and our own subdomains included
};

// One way a command may be called. A label pattern is matched exactly unless it holds "*".
struct GrantEntry {
  OriginKind origin = OriginKind::own;
  std::vector<std::string> remote_urls;  // for a remote entry: the page addresses it admits
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
};

using CommandGrants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct PermissionTable {
  CommandGrants allowed_commands;
  CommandGrants denied_commands;
  // Per host service (area name): the URL patterns its grant admits.
  std::map<std::string, std::vector<std::string>, std::less<>> service_scopes;
};

// A grant: which default sets (by area) are enabled, for which callers.
struct Grant {
  OriginKind origin = OriginKind::own;
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
  std::vector<std::string> areas;  // each area's default set is enabled whole
};

// The program's one grant: every area's default set, to the window `main`, own origin only.
Grant app_grant();

// Resolves a grant against the catalogue. Fails if a default set names a permission the area
// does not define.
Expected<PermissionTable> resolve(std::span<const CommandArea> catalogue, const Grant& grant);

// The table the program runs with. The catalogue and the grant are constant data that the unit
// tests resolve, so failure here means the build itself is broken: it throws std::logic_error.
PermissionTable resolve_grant();

}  // namespace velnor::config
