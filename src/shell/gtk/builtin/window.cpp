// A window as the built-in areas ask of it, on GTK: geometry, state flags, title, theme, monitors
// and the pointer, in physical pixels (GTK's logical units times the scale factor), and what the
// title bar and the menus' predefined items do to it.
#include <algorithm>
#include <cctype>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk {

namespace {

using builtin::Monitor;

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

Rect scaled(const GdkRectangle& r, int scale) { return {r.x * scale, r.y * scale, r.width * scale, r.height * scale}; }

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

Monitor monitor_of(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? std::optional<std::string>(model) : std::nullopt, scaled(geometry, scale), scaled(work, scale),
                 static_cast<double>(scale)};
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

bool contains_ci(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != haystack.end();
}

}  // namespace

// The client area's origin on the screen; before the window is mapped there is no frame yet, and
// the window's own place and size stand for it.
Expected<builtin::Geometry> NativeWindow::geometry() {
  GdkRectangle client{};
  GdkRectangle frame{};
  gtk_window_get_size(window, &client.width, &client.height);
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_origin(gdk, &client.x, &client.y);
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_position(window, &client.x, &client.y);
    frame = client;
  }
  const int scale = scale_of(window);
  return builtin::Geometry{scaled(client, scale), scaled(frame, scale), static_cast<double>(scale)};
}

// GTK keeps no setting for the maximise and minimise buttons that it could be asked about.
builtin::WindowFlags NativeWindow::flags() {
  const GdkWindowState state = state_of(window);
  builtin::WindowFlags flags;
  flags.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  flags.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  flags.maximized = gtk_window_is_maximized(window) != 0;
  flags.focused = gtk_window_is_active(window) != 0;
  flags.decorated = gtk_window_get_decorated(window) != 0;
  flags.resizable = gtk_window_get_resizable(window) != 0;
  flags.closable = gtk_window_get_deletable(window) != 0;
  flags.visible = gtk_widget_get_visible(GTK_WIDGET(window)) && !(state & GDK_WINDOW_STATE_WITHDRAWN);
  flags.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window)) != 0;
  flags.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  return flags;
}

Expected<std::string> NativeWindow::title() {
  const char* title = gtk_window_get_title(window);
  return std::string(title ? title : "");
}

// Dark when the desktop prefers dark applications or its GTK theme is a dark variant.
builtin::Theme NativeWindow::theme() {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean prefer_dark = FALSE;
  g_autofree gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  const bool dark = prefer_dark || (theme && (contains_ci(theme, "-dark") || contains_ci(theme, ":dark")));
  return dark ? builtin::Theme::dark : builtin::Theme::light;
}

Expected<builtin::Displays> NativeWindow::displays() {
  GdkDisplay* display = display_of(window);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* current = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  builtin::Displays displays;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    if (monitor == current) displays.current = displays.monitors.size();
    if (monitor == primary) displays.primary = displays.monitors.size();
    displays.monitors.push_back(monitor_of(monitor));
  }
  return displays;
}

// The pointer's logical position scaled by the monitor it is on.
Expected<builtin::Point> NativeWindow::cursor_position() {
  GdkDisplay* display = display_of(window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("there is no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : scale_of(window);
  return builtin::Point{x * scale, y * scale};
}

void NativeWindow::perform(builtin::Predefined item) {
  using builtin::Predefined;
  switch (item) {
    case Predefined::minimize: gtk_window_iconify(window); break;
    case Predefined::maximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case Predefined::fullscreen:
      if (state_of(window) & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case Predefined::close_window: gtk_window_close(window); break;
    default: edit(item); break;
  }
}

void NativeWindow::show_about(const About& about) { gtk::show_about(window, about); }

}  // namespace velnor::shell::gtk
