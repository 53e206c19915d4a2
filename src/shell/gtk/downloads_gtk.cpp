// Downloads and exports. A map exported by the service's page (a blob: or data: address behind a
// `download` link, or an attachment the service sends) is saved where the user says, with the
// page's name only as a suggestion; a download any other site's frame asked for is refused,
// whatever page the window shows around it. The window shows the progress, a notification says
// when the file is there, and a failure leaves no partial file.
#include <glib/gstdio.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "shell/download_judge.hpp"
#include "shell/file_name.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

std::string origin_of(const char* address) {
  auto parsed = url::Url::parse(address ? address : "");
  return parsed ? std::string(parsed->origin()) : std::string();
}

// A download's saving is kept on the download under this key, and ends with it.
constexpr const char* SAVING_KEY = "velnor-saving";

struct Saving {
  WebKitDownload* download = nullptr;
  std::shared_ptr<desktop::Desktop> desktop;  // announces the saved file; may be null
  GtkFileChooserNative* dialog = nullptr;     // the save dialog while it waits for the user
  GtkWidget* bar = nullptr;                   // the window's progress bar for this download, or null
  GtkWidget* progress = nullptr;
  GtkWidget* label = nullptr;
  std::string name;
  std::string path;      // chosen file
  bool existed = false;  // the chosen file was there before (the user replaces it)
  bool cancelled = false;
  bool failed = false;
  bool finished = false;  // the download has ended; until then only its end ends the saving
  bool keep_bar = false;  // a failure shown in the window until the user closes it
};

void free_saving(gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  // The download ended while the user was still choosing where to put it: the dialog goes with
  // it, and once hidden it answers nothing more.
  if (saving->dialog) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(saving->dialog));
    g_object_unref(saving->dialog);
  }
  if (saving->bar) gtk_widget_destroy(saving->bar);
  g_object_unref(saving->download);
  delete saving;
}

GtkBox* content_box_of(WebKitWebView* view) {
  GtkWidget* parent = view ? gtk_widget_get_parent(GTK_WIDGET(view)) : nullptr;
  return parent && GTK_IS_BOX(parent) ? GTK_BOX(parent) : nullptr;
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void on_bar_response(GtkInfoBar*, gint response, Saving* saving) {
  // While the download runs, the bar's button cancels it. The engine stops it later and then
  // reports "failed" and "finished", which still need the saving: a second press meanwhile (a
  // double click) does nothing more.
  if (!saving->finished) {
    if (response == GTK_RESPONSE_CANCEL && !saving->cancelled) {
      saving->cancelled = true;
      webkit_download_cancel(saving->download);  // `on_failed`, then `on_finished`, clean up
    }
    return;
  }
  // A failure's bar, closed by the user.
  GtkWidget* bar = saving->bar;
  saving->bar = nullptr;
  g_object_set_data(G_OBJECT(saving->download), SAVING_KEY, nullptr);  // frees `saving`
  if (bar) gtk_widget_destroy(bar);
}

void show_bar(Saving* saving, WebKitWebView* view) {
  GtkBox* box = content_box_of(view);
  if (!box) return;
  GtkWidget* bar = gtk_info_bar_new_with_buttons("_Cancel", GTK_RESPONSE_CANCEL, nullptr);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  saving->label = gtk_label_new(("Saving " + saving->name + "…").c_str());
  saving->progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(saving->progress, 240, -1);
  gtk_widget_set_valign(saving->progress, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), saving->label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), saving->progress, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), row);
  g_signal_connect(bar, "response", G_CALLBACK(on_bar_response), saving);
  gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  saving->bar = bar;
}

void on_progress(WebKitDownload* download, GParamSpec*, Saving* saving) {
  if (saving->progress)
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(saving->progress), webkit_download_get_estimated_progress(download));
}

// The desktop announces the saved file; its click shows the file in the file manager.
void notify_saved(desktop::Desktop& desktop, const std::string& name, const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  desktop::DesktopNotification notice{.title = "Download finished",
                                      .body = name + " is in " + folder + ".",
                                      .icon = "document-save",
                                      .click_label = "Show in folder"};
  notice.on_click = [weak = std::weak_ptr<desktop::Desktop>(desktop.shared_from_this()), path] {
    if (auto shown = weak.lock()) (void)shown->reveal_paths({path});
  };
  if (auto sent = desktop.notify(notice); !sent)
    console::warn("Could not show the download notification: " + sent.error());
}

// Emitted after the download ended either way ("failed" comes first when it failed).
void on_finished(WebKitDownload* download, Saving* saving) {
  saving->finished = true;
  if (!saving->failed) {
    console::info("Saved a download to " + saving->path);
    if (saving->desktop) notify_saved(*saving->desktop, saving->name, saving->path);
  }
  if (!saving->keep_bar) g_object_set_data(G_OBJECT(download), SAVING_KEY, nullptr);  // frees it and its bar
}

void on_failed(WebKitDownload*, GError* error, Saving* saving) {
  saving->failed = true;
  // WebKit writes into a file beside the chosen one and moves it there only when complete; what
  // a failure leaves is removed, and a file the user chose to replace is left as it was.
  if (!saving->path.empty()) {
    g_unlink((saving->path + ".wkdownload").c_str());
    if (!saving->existed) g_unlink(saving->path.c_str());
  }
  const bool by_user = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  console::info(std::string("A download ") + (by_user ? "was cancelled" : std::string("failed: ") + error->message) +
                (saving->path.empty() ? "" : "; nothing was written to " + saving->path));
  if (by_user || !saving->bar) return;
  // Left in the window until the user closes it: a failure must not pass unseen.
  saving->keep_bar = true;
  gtk_info_bar_set_message_type(GTK_INFO_BAR(saving->bar), GTK_MESSAGE_ERROR);
  GtkWidget* area = gtk_info_bar_get_action_area(GTK_INFO_BAR(saving->bar));
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* b = buttons; b; b = b->next) gtk_widget_destroy(GTK_WIDGET(b->data));
  g_list_free(buttons);
  gtk_info_bar_add_button(GTK_INFO_BAR(saving->bar), "_Close", GTK_RESPONSE_CLOSE);
  gtk_widget_destroy(saving->progress);
  saving->progress = nullptr;
  gtk_label_set_text(GTK_LABEL(saving->label),
                     (saving->name + " could not be saved: " + error->message + ". Nothing was kept.").c_str());
  saving->cancelled = true;
}

// The dialog holds the download, not its saving: the saving ends with the download, which may
// end before the user answers. An answer whose saving is gone has nothing left to do.
void on_dialog_response(GtkNativeDialog* dialog, gint response, WebKitDownload* download) {
  auto* saving = static_cast<Saving*>(g_object_get_data(G_OBJECT(download), SAVING_KEY));
  if (!saving || saving->dialog != GTK_FILE_CHOOSER_NATIVE(dialog)) return;
  saving->dialog = nullptr;
  if (response != GTK_RESPONSE_ACCEPT) {
    saving->cancelled = true;
    webkit_download_cancel(download);  // nothing was written: no destination was ever given
  } else {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    g_autofree char* uri = path ? g_filename_to_uri(path, nullptr, nullptr) : nullptr;
    if (!uri) {
      saving->cancelled = true;
      webkit_download_cancel(download);
    } else {
      saving->path = path;
      saving->existed = g_file_test(path, G_FILE_TEST_EXISTS);
      g_autofree char* base = g_path_get_basename(path);
      saving->name = base;
      webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked before replacing
      show_bar(saving, webkit_download_get_web_view(download));
      webkit_download_set_destination(download, uri);
    }
  }
  g_object_unref(dialog);
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested, Saving* saving) {
  saving->name = sanitize_file_name(suggested ? suggested : "");
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save File", window_of(view), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const char* folder = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, saving->name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  saving->dialog = dialog;  // held until the user answers, or until the download ends
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(download),
      [](gpointer held, GClosure*) { g_object_unref(held); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;  // the destination is given once the user has chosen
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

// Judged by the frame that asked, from what the engine's request says of it (`judge_download`):
// a download of any kind can arrive here, a data: or blob: one too, through a link, a frame's
// own load or a response the engine cannot show.
struct Downloads {
  std::string home_origin;
  std::shared_ptr<desktop::Desktop> desktop;
};

void on_download_started(WebKitWebContext*, WebKitDownload* download, Downloads* downloads) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = webkit_uri_request_get_uri(request);
  auto target = url::Url::parse(address ? address : "");
  if (!target) {
    console::info("Refused a download of an address that is not a valid URL, " +
                  console::shown_invalid_address(address ? address : ""));
    webkit_download_cancel(download);
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const DownloadRequest asked{*target, header(headers, "Referer"), header(headers, "Sec-Fetch-Site")};
  auto judged = judge_download(asked, downloads->home_origin, page_frames(webkit_download_get_web_view(download)));
  if (!judged) {
    console::info("Refused a download " + judged.error() + ": " + shown_download_address(*target));
    webkit_download_cancel(download);
    return;
  }
  save_download(download, downloads->desktop);
}

}  // namespace

void save_download(WebKitDownload* download, std::shared_ptr<desktop::Desktop> desktop) {
  auto* saving = new Saving{};
  saving->download = WEBKIT_DOWNLOAD(g_object_ref(download));
  saving->desktop = std::move(desktop);
  g_object_set_data_full(G_OBJECT(download), SAVING_KEY, saving, free_saving);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), saving);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), saving);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), saving);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), saving);
}

void attach_downloads(WebKitWebContext* context, const std::string& home, std::shared_ptr<desktop::Desktop> desktop) {
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started),
      new Downloads{origin_of(home.c_str()), std::move(desktop)},
      [](gpointer data, GClosure*) { delete static_cast<Downloads*>(data); }, GConnectFlags(0));
}

}  // namespace velnor::shell::gtk
