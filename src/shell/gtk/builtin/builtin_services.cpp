// The web-view shell's own command areas, handed to the bridge beside the host services, and
// the GTK state they share: which window a call is about, and which web views listen.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::embedded {
extern const std::string_view EVENT_SCRIPT;
}

namespace velnor::shell::gtk {

std::vector<HostService> builtin_services(WindowDirectory& windows, const config::AppConfig& config) {
  auto state = std::make_shared<builtin::State>(windows, config);
  std::vector<HostService> areas;
  areas.push_back(builtin::app_area(state));
  areas.push_back(builtin::event_area(state, std::string(velnor::embedded::EVENT_SCRIPT)));
  areas.push_back(builtin::image_area(state, builtin::decode_with_pixbuf));
  areas.push_back(builtin::menu_area(state));
  areas.push_back(builtin::path_area(state));
  areas.push_back(builtin::resources_area(state));
  areas.push_back(builtin::tray_area(state));
  areas.push_back(builtin::webview_area(state));
  areas.push_back(builtin::window_area(state));
  return areas;
}

}  // namespace velnor::shell::gtk

namespace velnor::shell::gtk::builtin {

namespace {

// The window named by the "label" argument, else by `fallback`, with a window or a web view.
Expected<NativeWindow*> labelled(State& state, const Invocation& inv, std::string_view fallback, bool needs_webview) {
  auto label = label_argument(inv, fallback);
  if (!label) return fail(label.error());
  NativeWindow* window = state.windows.find(*label);
  if (needs_webview ? !window || !window->webview : !window || !window->window)
    return fail(std::string(needs_webview ? "no web view" : "no window") + " labelled \"" + *label + "\"");
  return window;
}

}  // namespace

Expected<NativeWindow*> target_window(State& state, const Invocation& inv) {
  return labelled(state, inv, inv.caller.window_label, /*needs_webview=*/false);
}

Expected<NativeWindow*> target_webview(State& state, const Invocation& inv) {
  return labelled(state, inv, inv.caller.webview_label, /*needs_webview=*/true);
}

namespace {

struct WatchClosure {
  std::weak_ptr<State> state;
  std::string label;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* closure = static_cast<WatchClosure*>(data);
  if (auto state = closure->state.lock()) {
    state->events.forget_webview(closure->label);
  }
}

}  // namespace

void State::watch_webview(std::string_view label) {
  NativeWindow* window = windows.find(label);
  if (!window || !window->webview) return;
  WebKitWebView* view = window->webview;
  static const char* KEY = "velnor-builtin-watched";
  if (g_object_get_data(G_OBJECT(view), KEY)) return;
  g_object_set_data(G_OBJECT(view), KEY, GINT_TO_POINTER(1));
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(on_load_changed), new WatchClosure{self(), std::string(label)},
      [](gpointer data, GClosure*) { delete static_cast<WatchClosure*>(data); }, GConnectFlags{});
}

Expected<void> State::menu_bar_place(std::string_view window_label) {
  NativeWindow* window = windows.find(window_label);
  if (!window || !window->window) return fail("no window labelled \"" + std::string(window_label) + "\"");
  if (!window->content) return fail("this window has no place for a menu bar");
  return {};
}

}  // namespace velnor::shell::gtk::builtin
