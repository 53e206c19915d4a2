// The GTK window around a view, as its controller sees it: coming forward, full screen, closing,
// the bars above the page (a question, a download's progress), the save dialog and the About
// window. Every word on them is the program's own, in the user's language (GTK's own words in
// them speak the same one: see i18n::init).
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "i18n/i18n.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

// An info bar above the page, in the window's content box, for as long as it is shown.
GtkInfoBar* add_bar(const NativeWindow& native, GtkMessageType type, GtkWidget* content) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), content);
  gtk_box_pack_start(native.content, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  return GTK_INFO_BAR(bar);
}

// The question of a page that stopped answering: Wait or Reload.
class HangQuestion final : public Shown {
 public:
  HangQuestion(const NativeWindow& native, const std::string& question, std::function<void(bool)> answer)
      : answer_(std::move(answer)) {
    bar_ = add_bar(native, GTK_MESSAGE_WARNING, gtk_label_new(question.c_str()));
    gtk_info_bar_add_button(bar_, i18n::tr("_Wait"), GTK_RESPONSE_CANCEL);
    gtk_info_bar_add_button(bar_, i18n::tr("_Reload"), GTK_RESPONSE_ACCEPT);
    g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  }
  ~HangQuestion() override {
    g_signal_handlers_disconnect_by_data(bar_, this);
    gtk_widget_destroy(GTK_WIDGET(bar_));
  }

 private:
  static void on_response(GtkInfoBar*, gint response, HangQuestion* self) {
    auto answer = self->answer_;  // the answer may let this question go
    answer(response == GTK_RESPONSE_ACCEPT);
  }
  std::function<void(bool)> answer_;
  GtkInfoBar* bar_;
};

// The save dialog; let go, it is hidden and answers nothing more.
class SaveQuestion final : public Shown {
 public:
  SaveQuestion(const NativeWindow& native, const std::string& name,
               std::function<void(std::optional<std::string>)> chosen)
      : chosen_(std::move(chosen)) {
    dialog_ = gtk_file_chooser_native_new(i18n::tr("Save File"), native.window, GTK_FILE_CHOOSER_ACTION_SAVE,
                                          i18n::tr("_Save"), i18n::tr("_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const char* folder = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
    g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
  }
  ~SaveQuestion() override {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog_));
    g_object_unref(dialog_);
  }

 private:
  static void on_response(GtkNativeDialog* dialog, gint response, SaveQuestion* self) {
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      g_autofree char* utf8 = file ? g_filename_to_utf8(file, -1, nullptr, nullptr, nullptr) : nullptr;
      if (utf8) path = utf8;
    }
    auto chosen = self->chosen_;  // the answer may let this question go
    chosen(std::move(path));
  }
  std::function<void(std::optional<std::string>)> chosen_;
  GtkFileChooserNative* dialog_;
};

// A download's bar: its name, its progress and a Cancel; after a failure, what went wrong and a
// Close, until the user closes it.
class SavingBar final : public DownloadBar {
 public:
  SavingBar(const NativeWindow& native, const std::string& name, std::function<void()> cancel)
      : cancel_(std::move(cancel)) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    label_ = gtk_label_new(i18n::format(i18n::tr("Saving %s…"), {name}).c_str());
    progress_ = gtk_progress_bar_new();
    gtk_widget_set_size_request(progress_, 240, -1);
    gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row), label_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), progress_, FALSE, FALSE, 0);
    bar_ = add_bar(native, GTK_MESSAGE_INFO, row);
    gtk_info_bar_add_button(bar_, i18n::tr("_Cancel"), GTK_RESPONSE_CANCEL);
    g_signal_connect(bar_, "response", G_CALLBACK(on_cancel), this);
  }
  ~SavingBar() override {
    if (!bar_) return;
    g_signal_handlers_disconnect_by_data(bar_, this);
    gtk_widget_destroy(GTK_WIDGET(bar_));
  }
  void progress(double fraction) override {
    if (bar_) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), fraction);
  }
  // The bar is the window's from here on: it goes when the user closes it.
  void failed(const std::string& text) override {
    if (!bar_) return;
    GtkInfoBar* bar = std::exchange(bar_, nullptr);
    g_signal_handlers_disconnect_by_data(bar, this);
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_ERROR);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(bar)));
    for (GList* b = buttons; b; b = b->next) gtk_widget_destroy(GTK_WIDGET(b->data));
    g_list_free(buttons);
    gtk_info_bar_add_button(bar, i18n::tr("_Close"), GTK_RESPONSE_CLOSE);
    gtk_widget_destroy(progress_);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    g_signal_connect(bar, "response",
                     G_CALLBACK(+[](GtkInfoBar* closed, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(closed)); }),
                     nullptr);
  }

 private:
  static void on_cancel(GtkInfoBar*, gint response, SavingBar* self) {
    if (response != GTK_RESPONSE_CANCEL) return;
    auto cancel = self->cancel_;  // cancelling may let this bar go
    cancel();
  }
  std::function<void()> cancel_;
  GtkInfoBar* bar_ = nullptr;
  GtkWidget* label_ = nullptr;
  GtkWidget* progress_ = nullptr;
};

}  // namespace

// As if the user had picked the window in the task switcher.
void GtkWindowSide::bring_forward() {
  GtkWindow* window = native_.window;
  gtk_window_deiconify(window);
  guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // With no time of the user's own, a window manager that prevents focus stealing keeps the
  // focus where it is; the X server's current time is that of the request just made.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)); gdk && GDK_IS_X11_WINDOW(gdk))
    now = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_present_with_time(window, now);
}

bool GtkWindowSide::toggle_full_screen() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native_.window));
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(native_.window);
  else
    gtk_window_fullscreen(native_.window);
  return true;
}

// Later, from the loop: the key that asked is still being handled by the view the close ends.
void GtkWindowSide::close() {
  struct Closing {
    GtkWindow* window;
    std::weak_ptr<bool> side;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* closing = static_cast<Closing*>(data);
        if (!closing->side.expired()) gtk_window_close(closing->window);
        return G_SOURCE_REMOVE;
      },
      new Closing{native_.window, alive_}, [](gpointer data) { delete static_cast<Closing*>(data); });
}

void GtkWindowSide::show_about(const About& about) { gtk::show_about(native_.window, about); }

std::chrono::steady_clock::duration GtkWindowSide::since_user_input() const {
  if (!last_input_) return std::chrono::steady_clock::duration::max();
  return std::chrono::steady_clock::now() - *last_input_;
}

std::unique_ptr<Shown> GtkWindowSide::ask_wait_or_reload(const std::string& question,
                                                         std::function<void(bool)> answer) {
  return std::make_unique<HangQuestion>(native_, question, std::move(answer));
}

std::unique_ptr<Shown> GtkWindowSide::ask_save_path(const std::string& suggested_name,
                                                    std::function<void(std::optional<std::string>)> chosen) {
  return std::make_unique<SaveQuestion>(native_, suggested_name, std::move(chosen));
}

std::unique_ptr<DownloadBar> GtkWindowSide::show_download(const std::string& name, std::function<void()> cancel) {
  if (!native_.content) return nullptr;
  return std::make_unique<SavingBar>(native_, name, std::move(cancel));
}

}  // namespace velnor::shell::gtk
