// A window's web view as the built-in areas ask of it, on GTK: where it sits in its window (physical
// pixels, as in the window area), the developer tools, and the editing commands of the menus.
#include <algorithm>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk {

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

// The developer tools and the editing commands are the engine's, which the window's view also
// uses for its keys.
Expected<bool> NativeWindow::toggle_devtools() {
  if (!engine) return fail("no web view labelled \"" + label + "\"");
  return engine->toggle_devtools();
}

void NativeWindow::edit(builtin::Predefined command) {
  if (auto edit = builtin::edit_command_of(command); edit && engine) engine->edit(*edit);
}

}  // namespace velnor::shell::gtk
