// Resolution of the grant: the union of the commands named by each enabled default set, and
// the scopes those sets carry, keyed by the area they belong to.
#include "config/permissions.hpp"

#include <algorithm>
#include <stdexcept>

#include "config/app_config.hpp"

namespace velnor::config {

Grant app_grant() {
  Grant grant;
  grant.origin = OriginKind::own;
  grant.window_labels = {std::string(MAIN_WINDOW_LABEL)};
  for (const auto& area : command_catalogue()) grant.areas.emplace_back(area.name);
  return grant;
}

Expected<PermissionTable> resolve(std::span<const CommandArea> catalogue, const Grant& grant) {
  PermissionTable table;
  const GrantEntry entry{grant.origin, {}, grant.window_labels, grant.webview_labels};
  for (const auto& area_name : grant.areas) {
    auto area = std::find_if(catalogue.begin(), catalogue.end(),
                             [&](const CommandArea& a) { return a.name == area_name; });
    if (area == catalogue.end()) return fail("grant names unknown command area " + area_name);
    const auto permissions = area_permissions(*area);
    for (auto name : area->default_set) {
      const std::string full = std::string(area->name) + ":" + std::string(name);
      auto p = std::find_if(permissions.begin(), permissions.end(),
                            [&](const Permission& q) { return q.name == full; });
      if (p == permissions.end()) return fail("default set of " + area_name + " names unknown permission " + full);
      if (!p->allows) return fail("default set of " + area_name + " holds deny permission " + full);
      for (const auto& command : p->commands) {
        auto& entries = table.allowed_commands[command];
        if (std::find_if(entries.begin(), entries.end(), [&](const GrantEntry& e) {
              return e.origin == entry.origin && e.window_labels == entry.window_labels &&
                     e.webview_labels == entry.webview_labels;
            }) == entries.end())
          entries.push_back(entry);
      }
      if (!p->scope_allow.empty()) {
        auto& scope = table.service_scopes[area_name];
        scope.insert(scope.end(), p->scope_allow.begin(), p->scope_allow.end());
      }
    }
  }
  return table;
}

PermissionTable resolve_grant() {
  auto table = resolve(command_catalogue(), app_grant());
  if (!table) throw std::logic_error("permission table: " + table.error());
  return std::move(*table);
}

}  // namespace velnor::config
