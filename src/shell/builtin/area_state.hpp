// What the built-in command areas keep between calls, whatever draws them: the page's handles,
// its event listeners and its menus. A backend adds only its own widgets (tray icons, drawn
// menus) beside this.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "config/app_config.hpp"
#include "shell/builtin/event_registry.hpp"
#include "shell/builtin/json_args.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/resource_table.hpp"
#include "shell/host_service.hpp"

namespace velnor::shell::builtin {

// Raised in the pages when a menu item the page created is chosen; the payload is its id.
inline constexpr std::string_view MENU_EVENT = "velnor://menu-event";

struct AreaState {
  explicit AreaState(const config::AppConfig& config) : config(config) {}

  const config::AppConfig& config;
  ResourceTable resources;
  EventRegistry events;  // event.listen
  std::shared_ptr<MenuNode> app_menu;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus;  // by window label
  std::uint64_t next_menu_id = 1;
  std::uint64_t next_tray_serial = 1;
};

// A command of an area that first decodes its arguments into `Args` (see shell/args.hpp); `State`
// is the backend's state, which holds an AreaState.
template <class State, class Args>
using Decoded = std::function<CommandResult(State&, const Args&, const Invocation&)>;
template <class State, class Args>
std::function<Answer(State&, const Invocation&)> decoding(Decoded<State, Args> fn) {
  return [fn = std::move(fn)](State& s, const Invocation& inv) -> Answer {
    auto args = decode<Args>(inv.args);
    if (!args) return fail(args.error());
    return fn(s, *args, inv);
  };
}

// A point on the screen, as the window and menu commands take it.
struct PointArgs {
  double x = 0;
  double y = 0;
};
constexpr auto arg_fields(const PointArgs*) { return std::tuple{field("x", &PointArgs::x), field("y", &PointArgs::y)}; }

}  // namespace velnor::shell::builtin
