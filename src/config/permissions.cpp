// Resolution of the grant: the granted commands of each area it names, and the scope the area's
// grant carries.
#include "config/permissions.hpp"

#include <algorithm>
#include <stdexcept>

#include "config/app_config.hpp"

namespace velnor::config {

Grant app_grant() {
  Grant grant;
  grant.window_labels = {std::string(MAIN_WINDOW_LABEL)};
  for (const auto& area : command_catalogue()) grant.areas.emplace_back(area.name);
  return grant;
}

Expected<PermissionTable> resolve(std::span<const CommandArea> catalogue, const Grant& grant) {
  PermissionTable table;
  for (const auto& area_name : grant.areas) {
    auto area =
        std::find_if(catalogue.begin(), catalogue.end(), [&](const CommandArea& a) { return a.name == area_name; });
    if (area == catalogue.end()) return fail("grant names unknown command area " + area_name);
    for (const auto& command : area->commands) {
      if (!command.granted) continue;
      auto& labels = table.allowed_commands[command_id(area->name, command.name)];
      for (const auto& label : grant.window_labels) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
      }
    }
    if (!area->scope_prefixes.empty()) {
      auto& scope = table.service_scopes[area_name];
      for (auto prefix : area->scope_prefixes) scope.push_back(std::string(prefix) + "*");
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
