// The web-view shell's own command areas on GTK, handed to the bridge beside the host services,
// and what their state answers of GTK: which web views listen.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk {

std::vector<HostService> builtin_services(shell::builtin::WindowDirectory& windows, const config::AppConfig& config,
                                          std::shared_ptr<desktop::Desktop> desktop) {
  auto state = std::make_shared<builtin::State>(windows, config);
  state->desktop = std::move(desktop);
  return builtin::builtin_areas(
      state, {builtin::decode_with_pixbuf, builtin::xdg_folders(), shell::builtin::paths::Style::posix});
}

}  // namespace velnor::shell::gtk

namespace velnor::shell::gtk::builtin {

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
  auto* window = static_cast<gtk::NativeWindow*>(windows.find(label));
  if (!window || !window->webview) return;
  WebKitWebView* view = window->webview;
  static const char* KEY = "velnor-builtin-watched";
  if (g_object_get_data(G_OBJECT(view), KEY)) return;
  g_object_set_data(G_OBJECT(view), KEY, GINT_TO_POINTER(1));
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(on_load_changed), new WatchClosure{self(), std::string(label)},
      [](gpointer data, GClosure*) { delete static_cast<WatchClosure*>(data); }, GConnectFlags{});
}

}  // namespace velnor::shell::gtk::builtin
