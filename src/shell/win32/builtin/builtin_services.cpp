// The web-view shell's own command areas on Win32, handed to the bridge beside the host services,
// and the state they share: which window a call is about, and which web views there are.
#include <utility>

#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/builtin/drawn_menus.hpp"

namespace velnor::embedded {
extern const std::string_view EVENT_SCRIPT;
}

namespace velnor::shell::win32 {

BuiltinAreas builtin_services(WindowDirectory& windows, const config::AppConfig& config) {
  auto state = std::make_shared<builtin::State>(windows, config);
  std::vector<HostService> areas;
  areas.push_back(builtin::app_area(state));
  areas.push_back(builtin::event_area(state, std::string(velnor::embedded::EVENT_SCRIPT)));
  areas.push_back(builtin::image_area(state, builtin::decode_with_wic));
  areas.push_back(builtin::menu_area(state));
  areas.push_back(builtin::path_area(state));
  areas.push_back(builtin::resources_area(state));
  areas.push_back(builtin::tray_area(state));
  areas.push_back(builtin::webview_area(state));
  areas.push_back(builtin::window_area(state));
  return {std::move(areas), std::move(state)};
}

}  // namespace velnor::shell::win32

namespace velnor::shell::win32::builtin {

State::State(WindowDirectory& windows, const config::AppConfig& config) : AreaState(config), windows(windows) {}

// The icons leave the shell before the window that owns them.
State::~State() {
  for (auto& [id, tray] : std::exchange(trays, {})) tray->remove();
  if (tray_window) DestroyWindow(tray_window);
}

WebView* State::webview(std::string_view label) {
  NativeWindow* window = windows.find(label);
  return window && window->view ? &window->view->shell_view() : nullptr;
}

// Nothing to set up: the backend tells the event registry of every new document in every view
// (events.forget_webview), and a view that never listened has nothing there to forget.
void State::watch_webview(std::string_view) {}

// Every top-level window can carry a menu bar on Windows.
Expected<void> State::menu_bar_place(std::string_view window_label) {
  NativeWindow* window = windows.find(window_label);
  if (!window || !window->window) return fail("no window labelled \"" + std::string(window_label) + "\"");
  return {};
}

namespace {

// The window named by the "label" argument, else by `fallback`, with a window or a web view.
Expected<NativeWindow*> labelled(State& state, const Invocation& inv, std::string_view fallback, bool needs_view) {
  auto label = label_argument(inv, fallback);
  if (!label) return fail(label.error());
  NativeWindow* window = state.windows.find(*label);
  if (needs_view ? !window || !window->view : !window || !window->window)
    return fail(std::string(needs_view ? "no web view" : "no window") + " labelled \"" + *label + "\"");
  return window;
}

}  // namespace

Expected<NativeWindow*> target_window(State& state, const Invocation& inv) {
  return labelled(state, inv, inv.caller.window_label, /*needs_view=*/false);
}

Expected<NativeWindow*> target_webview(State& state, const Invocation& inv) {
  return labelled(state, inv, inv.caller.webview_label, /*needs_view=*/true);
}

}  // namespace velnor::shell::win32::builtin
