// Shared by the built-in command areas on GTK: the widgets they keep beside the portable state
// (tray icons, the windows) and the small helpers every area uses.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/builtin/area_state.hpp"
#include "shell/gtk/native_window.hpp"

namespace velnor::shell::gtk::builtin {

using namespace velnor::shell::builtin;

class TrayIcon;

struct State : AreaState, std::enable_shared_from_this<State> {
  State(WindowDirectory& windows, const config::AppConfig& config) : AreaState(config), windows(windows) {}

  WindowDirectory& windows;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> trays;  // by tray id
  bool menu_refresh_queued = false;
};

using StatePtr = std::shared_ptr<State>;
using AreaHandler = std::function<Answer(State&, const Invocation&)>;

template <class Args>
AreaHandler with_args(Decoded<State, Args> fn) {
  return decoding<State, Args>(std::move(fn));
}

HostService make_area(std::string name, const StatePtr& state,
                      const std::vector<std::pair<std::string, AreaHandler>>& commands, std::string page_script = {});

// The window a command acts on: the one named by the "label" argument, else the caller's.
Expected<NativeWindow*> target_window(State& state, const Invocation& inv);
// The same for a web view. Each window carries one web view under the window's own label, so
// a web view is found by the window that holds it.
Expected<NativeWindow*> target_webview(State& state, const Invocation& inv);

// Hands `payload` to the page handlers listening to `event` (in `target` only, if given).
void deliver_event(State& state, std::string_view event, const Json& payload,
                   std::optional<std::string_view> target = std::nullopt);
// Registers the caller's handler ({event, handler}) / removes it ({event, id}).
CommandResult register_listener(State& state, EventRegistry& registry, const Invocation& inv);
CommandResult remove_listener(EventRegistry& registry, const Invocation& inv);
// Drops a web view's listeners when it commits a new document (its handlers are gone).
void watch_webview(const StatePtr& state, WebKitWebView* view, std::string_view label);

// A handle and kind as the page receives them: [rid, "kind"].
Expected<Json> handle_of(State& state, const std::shared_ptr<Resource>& resource);

// Menus: built from the tree, for a menu bar, a pop-up or a tray icon. Drawn again whenever
// the tree changes, so every widget reflects the tree.
void refresh_menus(State& state);
void queue_menu_refresh(State& state);  // from inside a menu's own signal handlers
GtkWidget* build_gtk_menu(const StatePtr& state, const std::shared_ptr<MenuNode>& menu, std::string window_label);
void refresh_tray_menus(const StatePtr& state);

// GdkPixbuf views of our images; the caller owns the result.
GdkPixbuf* pixbuf_from_image(const Image& image);

HostService app_area(const StatePtr& state);
HostService event_area(const StatePtr& state);
HostService image_area(const StatePtr& state);
HostService menu_area(const StatePtr& state);
HostService path_area(const StatePtr& state);
HostService resources_area(const StatePtr& state);
HostService tray_area(const StatePtr& state);
HostService webview_area(const StatePtr& state);
HostService window_area(const StatePtr& state);

}  // namespace velnor::shell::gtk::builtin
