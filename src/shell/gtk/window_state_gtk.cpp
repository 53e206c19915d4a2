// The GTK window's place as the window-state keeper (shell/window_state_keeper.hpp) reads and
// writes it: the monitors' work areas, its size and place while it is neither maximised nor full
// screen, whether it is maximised, and its end.
#include <vector>

#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

struct Tracker {
  WindowStateKeeper& keeper;
  WindowState state;
};

std::vector<Rect> monitor_work_areas(GtkWindow* window) {
  std::vector<Rect> areas;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

bool is_normal(GdkWindowState s) {
  return !(s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                GDK_WINDOW_STATE_TILED));
}

// The size and place kept are those of the window as it is when not maximised, so that a window
// closed maximised comes back maximised and still un-maximises to its own size.
gboolean on_configure(GtkWindow* window, GdkEvent*, Tracker* t) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && is_normal(gdk_window_get_state(gdk))) {
    int x = 0, y = 0;
    gtk_window_get_size(window, &t->state.width, &t->state.height);
    gtk_window_get_position(window, &x, &y);
    t->state.x = x;
    t->state.y = y;
    t->keeper.changed(t->state);
  }
  return FALSE;
}

gboolean on_window_state(GtkWindow*, GdkEventWindowState* event, Tracker* t) {
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    t->state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    t->keeper.changed(t->state);
  }
  return FALSE;
}

void on_destroy(GtkWindow*, Tracker* t) { t->keeper.closing(t->state); }
void forget(gpointer t, GClosure*) { delete static_cast<Tracker*>(t); }

}  // namespace

void keep_window_state(GtkWindow* window, WindowStateKeeper& keeper, int min_width, int min_height) {
  auto* tracker = new Tracker{keeper, {}};
  gtk_window_get_size(window, &tracker->state.width, &tracker->state.height);
  if (auto fit = keeper.restore(monitor_work_areas(window), min_width, min_height)) {
    tracker->state = *fit;
    gtk_window_set_default_size(window, fit->width, fit->height);
    if (fit->x && fit->y) {
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, *fit->x, *fit->y);
    }
    if (fit->maximized) gtk_window_maximize(window);
  }
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), tracker);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), tracker);
  // Closing ends the process soon after, so the last state is written now, not later.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), tracker, forget, G_CONNECT_DEFAULT);
}

}  // namespace velnor::shell::gtk
