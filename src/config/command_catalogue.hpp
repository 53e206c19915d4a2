// The command catalogue: every command a page could ask the host for, by area, with the
// permissions that allow or deny each one and the set each area grants by default.
//
// A command's identifier is "<area>.<command>", the command in snake_case ("window.inner_size").
// Its permissions are "<area>:allow-<command>" and "<area>:deny-<command>", the command in
// kebab-case ("window:allow-inner-size"). An area's default set is a list of its allow
// permissions, plus, for the opener, one permission that names no command but carries the URL
// scope. Commands outside every default set are here only so that a call to them is refused by
// name rather than by accident.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::config {

struct ScopePermission {
  std::string_view name;                     // without the area prefix, e.g. "allow-default-urls"
  std::span<const std::string_view> allow_prefixes;  // it admits the URLs that begin with one of these
};

struct CommandArea {
  std::string_view name;                           // "window"
  std::span<const std::string_view> commands;      // snake_case command names
  std::span<const std::string_view> default_set;   // permission names without the area prefix
  std::span<const ScopePermission> scope_permissions;
};

// The thirteen areas: app, event, image, menu, path, resources, tray, webview, window,
// notification, opener, shell, signin.
std::span<const CommandArea> command_catalogue();

// One named permission of an area, as the catalogue defines it.
struct Permission {
  std::string name;                   // "window:allow-inner-size"
  bool allows = true;                 // false for the deny-... permissions
  std::vector<std::string> commands;  // full identifiers it names; empty for a scope permission
  std::vector<std::string> scope_allow;  // URL patterns ("*" = any run), one per admitted prefix
};

// All permissions of one area: an allow and a deny permission per command, then its scope
// permissions.
std::vector<Permission> area_permissions(const CommandArea& area);

// Whether a full identifier ("window.inner_size") names a catalogued command. A handler
// registered under any other name could never be granted, so it is a misspelling.
bool is_catalogued(std::string_view command);

std::string command_id(std::string_view area, std::string_view command);           // "window.inner_size"
std::string allow_permission(std::string_view area, std::string_view command);     // "window:allow-inner-size"
std::string deny_permission(std::string_view area, std::string_view command);      // "window:deny-inner-size"

}  // namespace velnor::config
