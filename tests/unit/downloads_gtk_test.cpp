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

}  // namespace
