// The keys people press in any desktop window that shows a page. They are looked at only after
// the page had them: a key the page handles itself (preventDefault) never reaches the window.
#include <gdk/gdkkeysyms.h>

#include "console/console.hpp"
#include "shell/gtk/window_care_gtk.hpp"
#include "shell/zoom.hpp"

namespace velnor::shell::gtk {
namespace {

constexpr const char* ZOOM_KEYS_KEY = "velnor-zoom-keys";

bool zoom_keys(WebKitWebView* view) { return g_object_get_data(G_OBJECT(view), ZOOM_KEYS_KEY) != nullptr; }

void print_page(GtkWindow* window, WebKitWebView* view) {
  g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(view);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     console::warn(std::string("Printing failed: ") + error->message);
                   }),
                   nullptr);
  webkit_print_operation_run_dialog(operation, window);
}

void reload(WebKitWebView* view) {
  if (auto* address = static_cast<const char*>(g_object_get_data(G_OBJECT(view), OWN_PAGE_ADDRESS_KEY)))
    load_as_program(view, address);
  else
    webkit_web_view_reload(view);
}

void toggle_full_screen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(window);
  else
    gtk_window_fullscreen(window);
}

// Runs after the window's own handling, which hands the key to the web view first. WebKit
// claims every key, asks the page, and sends back the ones the page left alone; those arrive
// here.
gboolean on_key_press(GtkWidget* toplevel, GdkEventKey* event, WebKitWebView* view) {
  GtkWindow* window = GTK_WINDOW(toplevel);
  const GdkModifierType mods = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  const bool ctrl = mods == GDK_CONTROL_MASK || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const bool plain = mods == 0;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      if (!ctrl || !zoom_keys(view)) return FALSE;
      webkit_web_view_set_zoom_level(view, next_zoom(webkit_web_view_get_zoom_level(view), true));
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      if (!ctrl || !zoom_keys(view)) return FALSE;
      webkit_web_view_set_zoom_level(view, next_zoom(webkit_web_view_get_zoom_level(view), false));
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      if (mods != GDK_CONTROL_MASK || !zoom_keys(view)) return FALSE;
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    case GDK_KEY_F5:
      if (!plain) return FALSE;
      reload(view);
      return TRUE;
    case GDK_KEY_r:
    case GDK_KEY_R:
      if (mods != GDK_CONTROL_MASK) return FALSE;
      reload(view);
      return TRUE;
    case GDK_KEY_p:
    case GDK_KEY_P:
      if (mods != GDK_CONTROL_MASK) return FALSE;
      print_page(window, view);
      return TRUE;
    case GDK_KEY_F11:
      if (!plain) return FALSE;
      toggle_full_screen(window);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void attach_window_keys(GtkWindow* window, WebKitWebView* view, bool zoom_keys) {
  if (zoom_keys) g_object_set_data(G_OBJECT(view), ZOOM_KEYS_KEY, GINT_TO_POINTER(1));
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_key_press), view);
}

}  // namespace velnor::shell::gtk
