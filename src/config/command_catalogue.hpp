// The command catalogue: every command a page could ask the host for, by area, each with whether
// the program's one grant enables it. A command's identifier is "<area>.<command>", the command
// in snake_case ("window.inner_size"). Commands the grant leaves out are here only so that a call
// to them is refused by name rather than by accident.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace velnor::config {

inline constexpr bool GRANTED = true;
inline constexpr bool REFUSED = false;

struct Command {
  std::string_view name;  // snake_case
  bool granted = REFUSED;
};

struct CommandArea {
  std::string_view name;  // "window"
  std::span<const Command> commands;
  // For a host service whose grant carries a URL scope (the opener): it admits the URLs that
  // begin with one of these.
  std::span<const std::string_view> scope_prefixes;
};

// The thirteen areas: app, event, image, menu, path, resources, tray, webview, window,
// notification, opener, shell, signin.
std::span<const CommandArea> command_catalogue();

// Whether a full identifier ("window.inner_size") names a catalogued command. A handler
// registered under any other name could never be granted, so it is a misspelling.
bool is_catalogued(std::string_view command);

std::string command_id(std::string_view area, std::string_view command);  // "window.inner_size"

}  // namespace velnor::config
