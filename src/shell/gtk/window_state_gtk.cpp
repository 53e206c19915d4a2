// The main window keeps its place between runs: restored from the user's state folder before it
// is shown, saved a moment after it stops moving or changing size, and when it closes.
#include "shell/gtk/window_state_gtk.hpp"

#include <string>
#include <vector>

#include "console/console.hpp"
#include "shell/window_state.hpp"

namespace velnor::shell::gtk {
namespace {

// Long enough that a drag or a resize is saved once it ends, not at every step of it.
constexpr guint SAVE_DELAY_MS = 500;

struct Tracker {
  GtkWindow* window;
  std::filesystem::path path;
  WindowState state;
  guint timer = 0;
  std::string last_failure{};  // said once, not at every save that fails the same way

  void save() {
    if (timer) g_source_remove(timer);
    timer = 0;
    if (path.empty()) return;
    auto saved = save_window_state(path, state);
    if (!saved && saved.error() != last_failure) {
      console::warn("Window state not saved to " + path.string() + ": " + saved.error());
    }
    last_failure = saved ? "" : saved.error();
  }

  void save_soon() {
    if (timer) g_source_remove(timer);
    timer = g_timeout_add(SAVE_DELAY_MS, on_timer, this);
  }

  static gboolean on_timer(gpointer self) {
    auto* t = static_cast<Tracker*>(self);
    t->timer = 0;
    t->save();
    return G_SOURCE_REMOVE;
  }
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

gboolean on_configure(GtkWindow* window, GdkEvent*, Tracker* t) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && is_normal(gdk_window_get_state(gdk))) {
    int x = 0, y = 0;
    gtk_window_get_size(window, &t->state.width, &t->state.height);
    gtk_window_get_position(window, &x, &y);
    t->state.x = x;
    t->state.y = y;
    t->save_soon();
  }
  return FALSE;
}

gboolean on_window_state(GtkWindow*, GdkEventWindowState* event, Tracker* t) {
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    t->state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    t->save_soon();
  }
  return FALSE;
}

void on_destroy(GtkWindow*, Tracker* t) { t->save(); }
void forget(gpointer t, GClosure*) { delete static_cast<Tracker*>(t); }

}  // namespace

void keep_window_state(GtkWindow* window, std::filesystem::path path, int min_width, int min_height) {
  auto* tracker = new Tracker{window, std::move(path), {}};
  gtk_window_get_size(window, &tracker->state.width, &tracker->state.height);
  if (tracker->path.empty()) {
    console::warn("Window state not kept: no home or state folder is set");
  } else if (auto saved = load_window_state(tracker->path); !saved) {
    console::warn("Window state not read from " + tracker->path.string() + ": " + saved.error() +
                  "; the window opens at its default size");
  } else {
    WindowState fit = fit_window_state(*saved, monitor_work_areas(window), min_width, min_height);
    tracker->state = fit;
    gtk_window_set_default_size(window, fit.width, fit.height);
    if (fit.x && fit.y) {
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, *fit.x, *fit.y);
    }
    if (fit.maximized) gtk_window_maximize(window);
  }

  // The size and place kept are those of the window as it is when not maximised, so that a
  // window closed maximised comes back maximised and still un-maximises to its own size.
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), tracker);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), tracker);
  // Closing ends the process straight after, so the last state is written now, not later.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), tracker, forget, G_CONNECT_DEFAULT);
}

}  // namespace velnor::shell::gtk
