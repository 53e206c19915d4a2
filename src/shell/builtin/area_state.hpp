// What the built-in command areas keep between calls, whatever draws them: the page's handles,
// its event listeners, its menus and tray icons, and the directory of the windows. A backend
// derives its own state from this and answers the few things only it can: drawing the menus,
// popping one up, putting a tray icon on the desktop, telling of a web view's new documents.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "config/app_config.hpp"
#include "desktop/desktop.hpp"
#include "shell/builtin/event_registry.hpp"
#include "shell/builtin/json_args.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/paths.hpp"
#include "shell/builtin/resource_table.hpp"
#include "shell/builtin/window_directory.hpp"
#include "shell/host_service.hpp"
#include "shell/webview.hpp"

namespace velnor::shell::builtin {

// Raised in the pages when a menu item the page created is chosen; the payload is its id.
inline constexpr std::string_view MENU_EVENT = "velnor://menu-event";

// A point on the screen, as the window and menu commands take it.
struct PointArgs {
  double x = 0;
  double y = 0;
};
constexpr auto arg_fields(const PointArgs*) { return std::tuple{field("x", &PointArgs::x), field("y", &PointArgs::y)}; }

class TrayIcon;

struct AreaState : std::enable_shared_from_this<AreaState> {
  AreaState(WindowDirectory& windows, const config::AppConfig& config) : windows(windows), config(config) {}
  AreaState(const AreaState&) = delete;
  AreaState& operator=(const AreaState&) = delete;
  virtual ~AreaState() = default;

  WindowDirectory& windows;
  const config::AppConfig& config;
  // Where the About window's link to the service goes (null: nowhere).
  std::shared_ptr<desktop::Desktop> desktop;
  paths::Style path_style = paths::NATIVE;  // the platform's form of the paths a page sends
  ResourceTable resources;
  EventRegistry events;  // event.listen
  std::shared_ptr<MenuNode> app_menu;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus;  // by window label
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> trays;         // by tray id
  std::uint64_t next_menu_id = 1;
  std::uint64_t next_tray_serial = 1;

  // The web view labelled so, as the shell sees it; null when there is none.
  WebView* webview(std::string_view label) const;
  // The window labelled so, else the error that says there is none.
  Expected<NativeWindow*> window(std::string_view label) const;

  // The backend's part. All of it runs on the event loop's thread.

  // From now on, that web view's listeners are dropped when it shows a new document (the
  // handlers they name are gone with the old one). Nothing to do for a backend that tells the
  // event registry of every new document of every view (events.forget_webview).
  virtual void watch_webview(std::string_view /*label*/) {}
  // Draws every installed menu again from the tree: the windows' menu bars (a window's own, else
  // the application menu) and the tray icons' menus.
  virtual void draw_menus() = 0;
  // Shows `menu` as a pop-up over `window`: at `at` (physical pixels in its client area), or at
  // the pointer. Returns once it is shown or, where the platform's menus are modal, chosen; the
  // error says why it could not be (the window is not shown).
  virtual Expected<void> popup_menu(const std::shared_ptr<MenuNode>& menu, NativeWindow& window,
                                    std::optional<Point> at) = 0;
  // A new tray icon on the desktop, with no image, menu or tooltip yet.
  virtual Expected<std::shared_ptr<TrayIcon>> add_tray(std::string id, std::uint64_t serial) = 0;
};

using AreaPtr = std::shared_ptr<AreaState>;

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

// An area whose commands run against `state`, which the area keeps alive.
template <class State>
using StateHandler = std::function<Answer(State&, const Invocation&)>;
template <class State>
HostService make_area(std::string name, const std::shared_ptr<State>& state,
                      const std::vector<std::pair<std::string, StateHandler<State>>>& commands,
                      std::string page_script = {}) {
  HostService service{std::move(name), std::move(page_script), {}};
  for (const auto& entry : commands) {
    // The bridge guards every handler: an exception is the page's error, never the loop's end.
    service.commands.emplace(
        entry.first, [state, handler = entry.second](const Invocation& inv) -> Answer { return handler(*state, inv); });
  }
  return service;
}

}  // namespace velnor::shell::builtin
