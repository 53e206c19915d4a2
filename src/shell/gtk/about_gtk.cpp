// The program's About window on GTK: GtkAboutDialog with the program's words, one per window. Its
// link to the service leaves through the one desktop, as every address does, not GTK's own launcher.
#include <functional>

#include "shell/gtk/native_window.hpp"

namespace velnor::shell::gtk {
namespace {

constexpr const char* SHOWN_KEY = "velnor-about-dialog";

gboolean on_link(GtkAboutDialog*, char*, gpointer data) {
  const auto& open = *static_cast<std::function<void()>*>(data);
  if (open) open();
  return TRUE;  // never GTK's own launcher
}

}  // namespace

void show_about(GtkWindow* parent, const About& about) {
  if (auto* shown = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(parent), SHOWN_KEY))) {
    gtk_window_present(shown);
    return;
  }
  GtkWidget* widget = gtk_about_dialog_new();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), about.title.c_str());
  gtk_about_dialog_set_program_name(dialog, about.name.c_str());
  gtk_about_dialog_set_version(dialog, about.version.c_str());
  gtk_about_dialog_set_comments(dialog, about.comments.c_str());
  gtk_about_dialog_set_website(dialog, about.website.c_str());
  gtk_about_dialog_set_copyright(dialog, about.copyright.c_str());
  gtk_about_dialog_set_license_type(dialog, GTK_LICENSE_CUSTOM);
  gtk_about_dialog_set_license(dialog, about.licence.c_str());
  gtk_about_dialog_set_wrap_license(dialog, TRUE);
  // Its logo is the windows' own icon (the default icon list), as GTK takes it when none is set.
  gtk_window_set_transient_for(GTK_WINDOW(widget), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  g_signal_connect_data(
      widget, "activate-link", G_CALLBACK(on_link), new std::function<void()>(about.open_website),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, G_CONNECT_DEFAULT);
  g_signal_connect(widget, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_object_set_data(G_OBJECT(parent), SHOWN_KEY, widget);
  g_signal_connect(
      widget, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer owner) { g_object_set_data(G_OBJECT(owner), SHOWN_KEY, nullptr); }), parent);
  gtk_window_present(GTK_WINDOW(widget));
}

}  // namespace velnor::shell::gtk
