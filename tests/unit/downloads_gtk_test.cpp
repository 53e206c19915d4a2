// A real WebKit download and GTK's save dialog, through the GTK glue: WebKit's signals reach the
// download's flow, the flow's answers become WebKit's calls, and the window's save dialog goes when
// its question does. Needs an X display (run under Xvfb); without one the test is skipped. (The
// flow's own rules are view_controller_test's.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_engine.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace {

namespace gtk = velnor::shell::gtk;
using velnor::shell::DownloadFlow;
using velnor::shell::Shown;
using velnor::shell::testing::FakeLoop;
using velnor::shell::testing::FakeWindow;
using velnor::shell::testing::RecordingDesktop;

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ready_ = g_getenv("DISPLAY") && gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no X display (run under Xvfb)";
    native_.label = "main";
    native_.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    native_.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(native_.window), GTK_WIDGET(native_.content));
    folder_ = std::filesystem::temp_directory_path() / "velnor-downloads-gtk";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (native_.window) gtk_widget_destroy(GTK_WIDGET(native_.window));
    std::filesystem::remove_all(folder_);
  }

  // The flow of a download WebKit starts itself, its asker a window played by `window`.
  std::shared_ptr<DownloadFlow> follow(WebKitDownload* download, velnor::shell::ViewWindow& window) {
    auto handle = gtk::engine_download(download);
    auto flow = std::make_shared<DownloadFlow>(handle, window, loop_, desktop_, [](DownloadFlow*) {});
    gtk::follow_download(download, handle, flow);
    return flow;
  }

  // Runs GLib's loop and the shell's until `done`; a minute without it is a hang, not a slow machine.
  template <class Done>
  bool run_until(Done done) {
    const gint64 give_up = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < give_up) {
      loop_.run_tasks();
      g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return done();
  }

  static inline bool ready_ = false;
  gtk::NativeWindow native_;
  FakeLoop loop_;
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  std::filesystem::path folder_;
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

TEST_F(Downloads, WebKitsDownloadIsSavedWhereTheFlowSaysAndItsEndReported) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  g_autoptr(WebKitDownload) download = webkit_web_context_download_uri(context, "data:text/plain,hello%20map");
  FakeWindow window;
  auto flow = follow(download, window);
  ASSERT_TRUE(run_until([&] { return !window.save_names.empty(); })) << "the flow was not asked where";
  EXPECT_FALSE(window.save_names[0].empty());
  const std::filesystem::path file = folder_ / "map.txt";
  window.answer_save(file.string());
  ASSERT_TRUE(run_until([&] { return !desktop_->notified.empty(); })) << "the end was not reported";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "hello map");
  EXPECT_EQ(window.bar_names, std::vector<std::string>{"map.txt"});
}

// A download can end while its save dialog waits for the user (it fails, or is cancelled). The
// dialog goes with it: an answer given later would be for a saving that is gone.
TEST_F(Downloads, SaveDialogGoesWithADownloadThatEnds) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  g_autoptr(WebKitDownload) download = webkit_web_context_download_uri(context, "data:text/plain,hello%20map");
  gtk::GtkWindowSide side(native_);
  auto flow = follow(download, side);
  bool finished = false;
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, bool* flag) { *flag = true; }), &finished);
  ASSERT_TRUE(run_until([] { return shown_save_dialog() != nullptr; })) << "no save dialog was shown";

  webkit_download_cancel(download);
  ASSERT_TRUE(run_until([&] { return finished; }));
  EXPECT_EQ(shown_save_dialog(), nullptr) << "the save dialog outlived its download";
}

TEST_F(Downloads, TheSaveDialogGoesWithItsQuestionAndAnswersNothingMore) {
  gtk::GtkWindowSide side(native_);
  int answers = 0;
  auto question = side.ask_save_path("map.png", [&](std::optional<std::string>) { ++answers; });
  ASSERT_TRUE(run_until([] { return shown_save_dialog() != nullptr; }));
  g_autofree char* offered = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(shown_save_dialog()));
  EXPECT_STREQ(offered, "map.png");
  question.reset();
  EXPECT_TRUE(run_until([] { return shown_save_dialog() == nullptr; }));
  EXPECT_EQ(answers, 0);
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
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;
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

GtkInfoBar* bar_in(GtkBox* box) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkInfoBar* bar = nullptr;
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_INFO_BAR(c->data)) bar = GTK_INFO_BAR(c->data);
  g_list_free(children);
  return bar;
}

// The bar's Cancel pressed twice (a double click) before the engine has stopped the download:
// the download's "failed" and "finished" still come, and find what they reach alive; the saving
// ends with the download, which keeps no partial file, and its bar goes.
TEST_F(Downloads, CancelPressedTwiceBeforeTheDownloadStopsEndsItOnce) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  SlowServer server;
  ASSERT_TRUE(server.listening());
  gtk_widget_show_all(GTK_WIDGET(native_.window));
  g_autoptr(WebKitDownload) download = webkit_web_context_download_uri(context, server.address("/big.bin").c_str());
  gtk::GtkWindowSide side(native_);
  auto flow = follow(download, side);
  bool finished = false;
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, bool* flag) { *flag = true; }), &finished);
  ASSERT_TRUE(run_until([] { return shown_save_dialog() != nullptr; })) << "no save dialog was shown";
  GtkWindow* dialog = shown_save_dialog();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder_.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "big.bin");
  const std::filesystem::path path = folder_ / "big.bin";
  // As the user's Return does: the dialog's default button, once the dialog has taken the name.
  ASSERT_TRUE(run_until([&] {
    g_autofree char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    return g_strcmp0(chosen, path.c_str()) == 0;
  }));
  gtk_window_activate_default(dialog);
  ASSERT_TRUE(run_until([&] {
    return bar_in(native_.content) && webkit_download_get_received_data_length(download) > 0;
  })) << "the download did not get under way with its bar";

  GtkInfoBar* bar = bar_in(native_.content);
  gtk_info_bar_response(bar, GTK_RESPONSE_CANCEL);
  gtk_info_bar_response(bar, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return finished; }));
  EXPECT_TRUE(run_until([&] { return bar_in(native_.content) == nullptr; })) << "the bar outlived its download";
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".wkdownload"));
  EXPECT_TRUE(desktop_->notified.empty()) << "a cancelled download was announced as saved";
}

}  // namespace
