// The one grant: the window `main`, for pages of the application's own origin, may call the
// commands the catalogue marks granted, and the opener's grant carries its URL scope.
//
// The table is resolved once at start-up and only read afterwards, so any thread may consult
// it. Nothing in the program changes a grant at run time, and nothing is denied explicitly: a
// command the table does not hold is refused.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "config/command_catalogue.hpp"

namespace velnor::config {

struct PermissionTable {
  // Command identifier -> the window-label patterns (exact unless they hold "*") whose pages of
  // the application's own origin may call it.
  std::map<std::string, std::vector<std::string>, std::less<>> allowed_commands;
  // Per host service (area name): the URL patterns its grant admits.
  std::map<std::string, std::vector<std::string>, std::less<>> service_scopes;
};

// A grant: the areas whose granted commands are enabled, for which windows.
struct Grant {
  std::vector<std::string> window_labels;
  std::vector<std::string> areas;
};

// The program's one grant: every area, to the window `main`.
Grant app_grant();

// Resolves a grant against the catalogue. Fails if it names an area the catalogue lacks.
Expected<PermissionTable> resolve(std::span<const CommandArea> catalogue, const Grant& grant);

// The table the program runs with. The catalogue and the grant are constant data that the unit
// tests resolve, so failure here means the build itself is broken: it throws std::logic_error.
PermissionTable resolve_grant();

}  // namespace velnor::config
