// The window's find bar on GTK: a search bar above the page, over WebKit's find controller. Typing
// finds as the text changes, Enter and the down arrow go to the next match, Shift+Enter and the up
// arrow to the one before (Ctrl+G and Ctrl+Shift+G too, the search entry's own keys), the number
// of matches is shown, and Escape or the close button put it away and give the page the keyboard.
#include <gdk/gdkkeysyms.h>

#include <string>

#include "i18n/i18n.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

// Matches counted at most: a large map's every node is not worth counting for one number.
constexpr guint MAX_MATCHES = 1000;
constexpr auto OPTIONS =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) | static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* arrow_button(const char* icon, const char* tip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tip);
  atk_object_set_name(gtk_widget_get_accessible(button), tip);
  return button;
}

}  // namespace

FindBar::~FindBar() {
  if (finder_) g_signal_handlers_disconnect_by_data(finder_, this);
  if (bar_) g_signal_handlers_disconnect_by_data(bar_, this);
  if (entry_) g_signal_handlers_disconnect_by_data(entry_, this);
}

void FindBar::make() {
  finder_ = webkit_web_view_get_find_controller(native_.webview);
  bar_ = gtk_search_bar_new();
  entry_ = gtk_search_entry_new();
  const char* label = i18n::tr("Find in page");
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), label);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  atk_object_set_name(gtk_widget_get_accessible(entry_), label);
  GtkWidget* previous = arrow_button("go-up-symbolic", i18n::tr("Previous match"));
  GtkWidget* next = arrow_button("go-down-symbolic", i18n::tr("Next match"));
  count_ = gtk_label_new("");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 6);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));  // Escape puts it away
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_box_pack_start(native_.content, bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](FindBar* self) { self->next(true); }), this);
  g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->next(true); }), this);
  g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) { self->next(false); }), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, FindBar* self) -> gboolean {
                     const bool shift = (key->state & GDK_SHIFT_MASK) != 0;
                     switch (key->keyval) {
                       case GDK_KEY_Return:
                       case GDK_KEY_KP_Enter:
                         if (!shift) return FALSE;  // "activate"
                         self->next(false);
                         return TRUE;
                       case GDK_KEY_Up: self->next(false); return TRUE;
                       case GDK_KEY_Down: self->next(true); return TRUE;
                       default: return FALSE;
                     }
                   }),
                   this);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) { self->next(false); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->next(true); }), this);
  g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(on_mode), this);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_failed), this);
}

void FindBar::open() {
  if (!bar_) make();
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);  // selects the text there, to be typed over
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  webkit_find_controller_search(finder_, text, OPTIONS, MAX_MATCHES);
  webkit_find_controller_count_matches(finder_, text, OPTIONS, MAX_MATCHES);
}

void FindBar::next(bool forward) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) return;
  if (forward)
    webkit_find_controller_search_next(finder_);
  else
    webkit_find_controller_search_previous(finder_);
}

void FindBar::closed() {
  webkit_find_controller_search_finish(finder_);
  gtk_widget_grab_focus(GTK_WIDGET(native_.webview));
}

void FindBar::on_changed(GtkSearchEntry*, FindBar* self) { self->search(); }

void FindBar::on_counted(WebKitFindController*, guint count, FindBar* self) {
  if (count == 0) return;  // "failed-to-find-text" says so
  const std::string shown = count >= MAX_MATCHES ? std::to_string(MAX_MATCHES) + "+" : std::to_string(count);
  gtk_label_set_text(GTK_LABEL(self->count_), i18n::format(i18n::tr("Matches: %s"), {shown}).c_str());
}

void FindBar::on_failed(WebKitFindController*, FindBar* self) {
  gtk_style_context_add_class(gtk_widget_get_style_context(self->entry_), GTK_STYLE_CLASS_ERROR);
  gtk_label_set_text(GTK_LABEL(self->count_), i18n::tr("Not found"));
}

void FindBar::on_mode(GObject*, GParamSpec*, FindBar* self) {
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(self->bar_))) self->closed();
}

}  // namespace velnor::shell::gtk
