// The catalogue and the grant: resolving the one grant must give exactly the commands the
// service's pages are meant to reach, and nothing the catalogue keeps only to refuse.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "config/command_catalogue.hpp"
#include "config/permissions.hpp"

using namespace velnor::config;

namespace {

std::string area_of(const std::string& id) { return id.substr(0, id.find('.')); }

TEST(CommandCatalogue, HoldsEveryCommandOnce) {
  std::set<std::string> ids;
  std::map<std::string, int> per_area;
  for (const auto& area : command_catalogue()) {
    bool refused_seen = false;
    for (const auto& command : area.commands) {
      EXPECT_TRUE(ids.insert(command_id(area.name, command.name)).second) << command.name;
      ++per_area[std::string(area.name)];
      EXPECT_FALSE(refused_seen && command.granted) << command.name << ": granted rows come first";
      refused_seen |= !command.granted;
    }
  }
  EXPECT_EQ(ids.size(), 184u);
  const std::map<std::string, int> expected{{"app", 14},    {"event", 4},         {"image", 5},  {"menu", 22},
                                            {"path", 8},    {"resources", 1},     {"tray", 11},  {"webview", 18},
                                            {"window", 76}, {"notification", 16}, {"opener", 3}, {"shell", 5},
                                            {"signin", 1}};
  EXPECT_EQ(per_area, expected);
  EXPECT_TRUE(ids.count("opener.open_url"));
  for (const auto& id : ids) EXPECT_TRUE(is_catalogued(id)) << id;
  for (const char* id : {"", "window", "window.", ".inner_size", "window.inner_size.x", "windows.inner_size",
                         "window.innerSize", "fs.read_file"})
    EXPECT_FALSE(is_catalogued(id)) << id;
}

TEST(PermissionGrant, ResolvesToTheAllowedCommandsPerArea) {
  const PermissionTable table = resolve_grant();
  std::map<std::string, int> per_area;
  for (const auto& [command, labels] : table.allowed_commands) {
    ++per_area[area_of(command)];
    EXPECT_EQ(labels, std::vector<std::string>{"main"}) << command;
  }
  EXPECT_EQ(table.allowed_commands.size(), 108u);
  const std::map<std::string, int> expected{
      {"app", 7},     {"event", 4},   {"image", 5},         {"menu", 22},  {"path", 8},  {"resources", 1}, {"tray", 11},
      {"webview", 4}, {"window", 26}, {"notification", 16}, {"opener", 2}, {"shell", 1}, {"signin", 1}};
  EXPECT_EQ(per_area, expected);
  ASSERT_EQ(table.service_scopes.size(), 1u);
  EXPECT_EQ(table.service_scopes.at("opener"),
            (std::vector<std::string>{"http://*", "https://*", "mailto:*", "tel:*"}));
}

TEST(PermissionGrant, LeavesThePowersThatChangeTheWindowOrRunProgramsOut) {
  const PermissionTable table = resolve_grant();
  for (const char* command : {"window.set_title", "window.set_size", "window.close", "window.create", "webview.create",
                              "webview.create_window", "shell.execute", "shell.spawn", "shell.stdin_write",
                              "shell.kill", "opener.open_path", "app.set_theme", "window.toggle_maximize"})
    EXPECT_FALSE(table.allowed_commands.count(command)) << command;
  for (const char* command :
       {"window.inner_size", "notification.notify", "opener.open_url", "opener.reveal_item_in_dir", "shell.open",
        "window.title_bar_toggle_maximize", "app.register_listener", "app.remove_listener"})
    EXPECT_TRUE(table.allowed_commands.count(command)) << command;
}

TEST(PermissionGrant, ResolvesAHandMadeCatalogueAndRefusesAnUnknownArea) {
  constexpr Command commands[] = {{"a", GRANTED}, {"b", REFUSED}};
  constexpr std::string_view prefixes[] = {"https://"};
  const CommandArea catalogue[] = {{"x", commands, prefixes}};
  auto table = resolve(catalogue, Grant{{"main", "side-*"}, {"x"}});
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->allowed_commands.size(), 1u);
  EXPECT_EQ(table->allowed_commands.at("x.a"), (std::vector<std::string>{"main", "side-*"}));
  EXPECT_EQ(table->service_scopes.at("x"), std::vector<std::string>{"https://*"});
  EXPECT_FALSE(resolve(catalogue, Grant{{"main"}, {"y"}}));
}

}  // namespace
