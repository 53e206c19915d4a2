// The webview area: the web views there are, where each sits in its window and how large it is
// (physical pixels, as in the window area), and the developer tools.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

using ViewFn = std::function<CommandResult(NativeWindow&)>;
AreaHandler on_view(ViewFn fn) {
  return [fn = std::move(fn)](State& s, const Invocation& inv) -> CommandResult {
    auto window = target_webview(s, inv);
    if (!window) return fail(window.error());
    return fn(**window);
  };
}

const char* INSPECTOR_OPEN = "velnor-inspector-open";

void on_inspector_closed(WebKitWebInspector*, gpointer view) {
  g_object_set_data(G_OBJECT(view), INSPECTOR_OPEN, nullptr);
}

}  // namespace

HostService webview_area(const StatePtr& state) {
  return make_area(
      "webview", state,
      {
          {"list",
           [](State& s, const Invocation&) -> CommandResult {
             Json all = Json::array();
             for (auto* w : s.windows.all()) {
               if (w->webview) all.push_back({{"label", w->label}, {"windowLabel", w->label}});
             }
             return all;
           }},
          // The web view's top-left corner within its window's client area.
          {"position", on_view([](NativeWindow& w) -> CommandResult {
             int x = 0, y = 0;
             if (!gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0, &x, &y)) {
               x = y = 0;  // not yet realised: it will sit at the origin
             }
             int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.webview));
             return Json{{"x", x * scale}, {"y", y * scale}};
           })},
          {"size", on_view([](NativeWindow& w) -> CommandResult {
             GtkAllocation allocation;
             gtk_widget_get_allocation(GTK_WIDGET(w.webview), &allocation);
             int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.webview));
             return Json{{"width", std::max(allocation.width, 0) * scale},
                         {"height", std::max(allocation.height, 0) * scale}};
           })},
          // The inspector needs the developer extras; they are switched on when first asked for.
          {"toggle_devtools", on_view([](NativeWindow& w) -> CommandResult {
             WebKitSettings* settings = webkit_web_view_get_settings(w.webview);
             if (!webkit_settings_get_enable_developer_extras(settings)) {
               webkit_settings_set_enable_developer_extras(settings, TRUE);
             }
             WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
             if (!g_object_get_data(G_OBJECT(inspector), "velnor-watched")) {
               g_object_set_data(G_OBJECT(inspector), "velnor-watched", GINT_TO_POINTER(1));
               g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), w.webview);
             }
             if (g_object_get_data(G_OBJECT(w.webview), INSPECTOR_OPEN)) {
               webkit_web_inspector_close(inspector);
               g_object_set_data(G_OBJECT(w.webview), INSPECTOR_OPEN, nullptr);
               return Json(false);
             }
             webkit_web_inspector_show(inspector);
             g_object_set_data(G_OBJECT(w.webview), INSPECTOR_OPEN, GINT_TO_POINTER(1));
             return Json(true);
           })},
      });
}

}  // namespace velnor::shell::gtk::builtin
