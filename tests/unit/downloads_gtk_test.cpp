// Saving a download, against a real WebKit download and GTK's save dialog. Needs an X display
// (run under Xvfb); without one the test is skipped.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/window_care_gtk.hpp"

namespace {

namespace gtk = velnor::shell::gtk;

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ready_ = g_getenv("DISPLAY") && gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no X display (run under Xvfb)";
  }
  static inline bool ready_ = false;
};

// The save dialog the program shows, while it is shown.
GtkWindow* shown_save_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && g_strcmp0(gtk_window_get_title(window), "Save File") == 0)
      found = window;
  }
  g_list_free(windows);
  return found;
}

// Runs the loop until `done`; a minute without it is a hang, not a slow machine.
template <class Done>
bool run_until(Done done) {
  const gint64 give_up = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// A download can end while its save dialog waits for the user (it fails, or is cancelled).
// The dialog goes with it: an answer given later would be for a saving that is gone.
TEST_F(Downloads, SaveDialogGoesWithADownloadThatEnds) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  g_autoptr(WebKitDownload) download = webkit_web_context_download_uri(context, "data:text/plain,hello%20map");
  gtk::save_download(download, nullptr);
  bool finished = false;
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, bool* flag) { *flag = true; }), &finished);
  ASSERT_TRUE(run_until([] { return shown_save_dialog() != nullptr; })) << "no save dialog was shown";

  webkit_download_cancel(download);
  ASSERT_TRUE(run_until([&] { return finished; }));
  EXPECT_EQ(shown_save_dialog(), nullptr) << "the save dialog outlived its download";
  EXPECT_EQ(g_object_get_data(G_OBJECT(download), "velnor-saving"), nullptr);
}

// A download that stays under way until the test ends: a server on loopback that announces a
// megabyte, sends the first kilobytes and then holds the connection open.
class SlowServer {
 public:
  SlowServer() : service_(g_socket_service_new()) {
    g_autoptr(GSocketAddress) loopback = g_inet_socket_address_new_from_string("127.0.0.1", 0);
    g_autoptr(GSocketAddress) bound = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), loopback, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr))
      return;
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(service_);
  }
  ~SlowServer() {
    g_socket_service_stop(service_);
    g_list_free_full(held_, g_object_unref);
    g_object_unref(service_);
  }
  std::string address(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool listening() const { return port_ != 0; }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, SlowServer* self) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1048576\r\n"
        "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" +
        std::string(4096, 'x');
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
    self->held_ = g_list_prepend(self->held_, g_object_ref(connection));
    return TRUE;
  }
  GSocketService* service_;
  guint16 port_ = 0;
  GList* held_ = nullptr;
};

GtkInfoBar* bar_in(GtkWidget* box) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkInfoBar* bar = nullptr;
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_INFO_BAR(c->data)) bar = GTK_INFO_BAR(c->data);
  g_list_free(children);
  return bar;
}

// The bar's Cancel pressed twice (a double click) before the engine has stopped the download:
// the second press must not end the saving, whose handlers the download's "failed" and
// "finished" still reach; it ends with the download, which keeps no partial file.
TEST_F(Downloads, CancelPressedTwiceKeepsTheSavingUntilTheDownloadEnds) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  SlowServer server;
  ASSERT_TRUE(server.listening());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);

  g_autoptr(WebKitDownload) download =
      webkit_web_view_download_uri(WEBKIT_WEB_VIEW(view), server.address("/big.bin").c_str());
  gtk::save_download(download, nullptr);
  bool finished = false;
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, bool* flag) { *flag = true; }), &finished);
  ASSERT_TRUE(run_until([] { return shown_save_dialog() != nullptr; })) << "no save dialog was shown";
  g_autofree char* folder = g_dir_make_tmp("velnor-download-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  GtkWindow* dialog = shown_save_dialog();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "big.bin");
  g_autofree char* path = g_build_filename(folder, "big.bin", nullptr);
  // As the user's Return does: the dialog's default button, once the dialog has taken the name.
  ASSERT_TRUE(run_until([&] {
    g_autofree char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    return g_strcmp0(chosen, path) == 0;
  }));
  gtk_window_activate_default(dialog);
  ASSERT_TRUE(run_until([&] { return bar_in(box) && webkit_download_get_received_data_length(download) > 0; }))
      << "the download did not get under way with its bar";

  GtkInfoBar* bar = bar_in(box);
  gtk_info_bar_response(bar, GTK_RESPONSE_CANCEL);
  gtk_info_bar_response(bar, GTK_RESPONSE_CANCEL);
  EXPECT_NE(g_object_get_data(G_OBJECT(download), "velnor-saving"), nullptr)
      << "the second Cancel ended the saving before its download";
  ASSERT_TRUE(run_until([&] { return finished; }));
  EXPECT_EQ(g_object_get_data(G_OBJECT(download), "velnor-saving"), nullptr) << "the saving outlived its download";
  EXPECT_EQ(bar_in(box), nullptr) << "the bar outlived its download";
  g_autofree char* partial = g_strconcat(path, ".wkdownload", nullptr);
  EXPECT_FALSE(g_file_test(path, G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(partial, G_FILE_TEST_EXISTS));
  gtk_widget_destroy(window);
  g_rmdir(folder);
}

}  // namespace
