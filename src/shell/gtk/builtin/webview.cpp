// A window's web view as the built-in areas ask of it, on GTK: where it sits in its window (physical
// pixels, as in the window area), the developer tools, and the editing commands of the menus.
#include <algorithm>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk {

namespace {

const char* INSPECTOR_OPEN = "velnor-inspector-open";

void on_inspector_closed(WebKitWebInspector*, gpointer view) {
  g_object_set_data(G_OBJECT(view), INSPECTOR_OPEN, nullptr);
}

}  // namespace

// Its top-left corner within the window's client area, and its allocation.
Rect NativeWindow::webview_bounds() {
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(webview), GTK_WIDGET(window), 0, 0, &x, &y)) {
    x = y = 0;  // not yet realised: it will sit at the origin
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(webview), &allocation);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(webview));
  return {x * scale, y * scale, allocation.width * scale, allocation.height * scale};
}

// The inspector needs the developer extras; they are switched on when first asked for.
Expected<bool> NativeWindow::toggle_devtools() {
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
  if (!g_object_get_data(G_OBJECT(inspector), "velnor-watched")) {
    g_object_set_data(G_OBJECT(inspector), "velnor-watched", GINT_TO_POINTER(1));
    g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), webview);
  }
  if (g_object_get_data(G_OBJECT(webview), INSPECTOR_OPEN)) {
    webkit_web_inspector_close(inspector);
    g_object_set_data(G_OBJECT(webview), INSPECTOR_OPEN, nullptr);
    return false;
  }
  webkit_web_inspector_show(inspector);
  g_object_set_data(G_OBJECT(webview), INSPECTOR_OPEN, GINT_TO_POINTER(1));
  return true;
}

void NativeWindow::edit(builtin::Predefined command) {
  if (!webview) return;
  const char* name = nullptr;
  switch (command) {
    case builtin::Predefined::copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
    case builtin::Predefined::cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
    case builtin::Predefined::paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
    case builtin::Predefined::select_all: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    case builtin::Predefined::undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
    case builtin::Predefined::redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
    default: return;
  }
  webkit_web_view_execute_editing_command(webview, name);
}

}  // namespace velnor::shell::gtk
