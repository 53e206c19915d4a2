// Internal to the GTK backend: the main window's size, place and maximised state, kept between
// runs in the user's state folder.
#pragma once
#include <gtk/gtk.h>

#include <filesystem>

namespace velnor::shell::gtk {

// Call after the window's configured size is set and before it is shown; connect it before any
// handler that ends the process when the window goes.
void keep_window_state(GtkWindow* window, std::filesystem::path path, int min_width, int min_height);

}  // namespace velnor::shell::gtk
