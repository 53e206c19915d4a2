// Saving a download, against a real WebKit download and GTK's save dialog. Needs an X display
// (run under Xvfb); without one the test is skipped.
#include <gtest/gtest.h>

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

}  // namespace
