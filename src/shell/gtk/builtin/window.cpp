// The window area's queries: geometry, state flags, title, theme, monitors and the cursor.
// Positions and sizes are in physical pixels (GTK's logical units times the window's scale
// factor), the same units as the page's CSS pixels times devicePixelRatio at zoom 1; the
// scale factor is reported on its own. The one action, toggling maximised, is what a
// double click on a page-drawn title bar asks for.
#include <algorithm>
#include <cctype>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// The frame (the window manager's decorations included) in logical pixels; before the window is
// mapped there is no frame yet, and the window's own place and size stand for it.
GdkRectangle frame_of(GtkWindow* window) {
  GdkRectangle frame{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk, &frame);
    return frame;
  }
  gtk_window_get_position(window, &frame.x, &frame.y);
  gtk_window_get_size(window, &frame.width, &frame.height);
  return frame;
}

Json point(int x, int y) { return {{"x", x}, {"y", y}}; }
Json size(int width, int height) { return {{"width", width}, {"height", height}}; }

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// Settings the window was created with that GTK cannot be asked about afterwards.
bool configured(const config::AppConfig& config, std::string_view label, bool config::WindowConfig::*flag) {
  const auto& cfg = config.window;
  return label == cfg.label ? cfg.*flag : true;
}

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model ? Json(model) : Json(nullptr)},
      {"position", point(geometry.x * scale, geometry.y * scale)},
      {"size", size(geometry.width * scale, geometry.height * scale)},
      {"scaleFactor", scale},
      {"workArea",
       {{"position", point(work.x * scale, work.y * scale)}, {"size", size(work.width * scale, work.height * scale)}}},
  };
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

GdkMonitor* monitor_at_physical(GdkDisplay* display, double x, double y) {
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    if (x >= g.x * scale && x < (g.x + g.width) * scale && y >= g.y * scale && y < (g.y + g.height) * scale) {
      return monitor;
    }
  }
  return nullptr;
}

bool contains_ci(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != haystack.end();
}

using WindowFn = std::function<CommandResult(NativeWindow&, const Invocation&)>;
AreaHandler on_window(WindowFn fn) {
  return [fn = std::move(fn)](State& s, const Invocation& inv) -> CommandResult {
    auto window = target_window(s, inv);
    if (!window) return fail(window.error());
    return fn(**window, inv);
  };
}

AreaHandler flag(std::function<bool(NativeWindow&)> fn) {
  return on_window([fn = std::move(fn)](NativeWindow& w, const Invocation&) -> CommandResult { return Json(fn(w)); });
}

}  // namespace

HostService window_area(const StatePtr& state) {
  const config::AppConfig* app = &state->config;
  return make_area(
      "window", state,
      {
          {"list",
           [](State& s, const Invocation&) -> CommandResult {
             Json labels = Json::array();
             for (auto* w : s.windows.all()) labels.push_back(w->label);
             return labels;
           }},
          {"scale_factor",
           on_window([](NativeWindow& w, const Invocation&) -> CommandResult { return Json(scale_of(w.window)); })},
          // The client area's top-left corner on the screen.
          {"inner_position", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             int x = 0, y = 0, scale = scale_of(w.window);
             if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
               gdk_window_get_origin(gdk, &x, &y);
             } else {
               gtk_window_get_position(w.window, &x, &y);
             }
             return point(x * scale, y * scale);
           })},
          // The frame's (window manager decorations included) top-left corner.
          {"outer_position", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             const GdkRectangle frame = frame_of(w.window);
             const int scale = scale_of(w.window);
             return point(frame.x * scale, frame.y * scale);
           })},
          {"inner_size", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             int width = 0, height = 0, scale = scale_of(w.window);
             gtk_window_get_size(w.window, &width, &height);
             return size(width * scale, height * scale);
           })},
          {"outer_size", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             const GdkRectangle frame = frame_of(w.window);
             const int scale = scale_of(w.window);
             return size(frame.width * scale, frame.height * scale);
           })},
          {"is_fullscreen",
           flag([](NativeWindow& w) { return (state_of(w.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0; })},
          {"is_minimized",
           flag([](NativeWindow& w) { return (state_of(w.window) & GDK_WINDOW_STATE_ICONIFIED) != 0; })},
          {"is_maximized", flag([](NativeWindow& w) { return gtk_window_is_maximized(w.window) != 0; })},
          {"is_focused", flag([](NativeWindow& w) { return gtk_window_is_active(w.window) != 0; })},
          {"is_decorated", flag([](NativeWindow& w) { return gtk_window_get_decorated(w.window) != 0; })},
          {"is_resizable", flag([](NativeWindow& w) { return gtk_window_get_resizable(w.window) != 0; })},
          // A window that cannot be resized cannot be maximised either.
          {"is_maximizable", flag([app](NativeWindow& w) {
             return gtk_window_get_resizable(w.window) && configured(*app, w.label, &config::WindowConfig::maximizable);
           })},
          {"is_minimizable",
           flag([app](NativeWindow& w) { return configured(*app, w.label, &config::WindowConfig::minimizable); })},
          {"is_closable", flag([](NativeWindow& w) { return gtk_window_get_deletable(w.window) != 0; })},
          {"is_visible", flag([](NativeWindow& w) {
             return gtk_widget_get_visible(GTK_WIDGET(w.window)) && !(state_of(w.window) & GDK_WINDOW_STATE_WITHDRAWN);
           })},
          {"is_enabled", flag([](NativeWindow& w) { return gtk_widget_get_sensitive(GTK_WIDGET(w.window)) != 0; })},
          {"is_always_on_top",
           flag([](NativeWindow& w) { return (state_of(w.window) & GDK_WINDOW_STATE_ABOVE) != 0; })},
          {"title", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             const char* title = gtk_window_get_title(w.window);
             return Json(title ? title : "");
           })},
          // Dark when the desktop prefers dark applications or its GTK theme is a dark variant.
          {"theme", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w.window));
             gboolean prefer_dark = FALSE;
             g_autofree gchar* theme = nullptr;
             g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                          nullptr);
             bool dark = prefer_dark || (theme && (contains_ci(theme, "-dark") || contains_ci(theme, ":dark")));
             return Json(dark ? "dark" : "light");
           })},
          {"current_monitor", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
             if (!gdk) return Json(nullptr);
             return monitor_json(gdk_display_get_monitor_at_window(display_of(w.window), gdk));
           })},
          {"primary_monitor", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             return monitor_json(gdk_display_get_primary_monitor(display_of(w.window)));
           })},
          // The point is in physical pixels, as the positions above.
          {"monitor_from_point", on_window([](NativeWindow& w, const Invocation& inv) -> CommandResult {
             auto at = decode<PointArgs>(inv.args);
             if (!at) return fail(at.error());
             return monitor_json(monitor_at_physical(display_of(w.window), at->x, at->y));
           })},
          {"available_monitors", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             GdkDisplay* display = display_of(w.window);
             Json all = Json::array();
             for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
               all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
             }
             return all;
           })},
          // On the screen, in physical pixels.
          {"cursor_position", on_window([](NativeWindow& w, const Invocation&) -> CommandResult {
             GdkDisplay* display = display_of(w.window);
             GdkSeat* seat = gdk_display_get_default_seat(display);
             GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
             if (!pointer) return fail("there is no pointer device");
             int x = 0, y = 0;
             gdk_device_get_position(pointer, nullptr, &x, &y);
             GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
             int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : scale_of(w.window);
             return point(x * scale, y * scale);
           })},
          {"title_bar_toggle_maximize", on_window([app](NativeWindow& w, const Invocation&) -> CommandResult {
             if (!gtk_window_get_resizable(w.window) ||
                 !configured(*app, w.label, &config::WindowConfig::maximizable)) {
               return Json(nullptr);  // as a title bar does for a window that cannot maximise
             }
             if (gtk_window_is_maximized(w.window)) {
               gtk_window_unmaximize(w.window);
             } else {
               gtk_window_maximize(w.window);
             }
             return Json(nullptr);
           })},
      });
}

}  // namespace velnor::shell::gtk::builtin
