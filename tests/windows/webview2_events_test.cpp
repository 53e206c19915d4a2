// The WebView2 view against the stand-in engine, for the engine's events as the reference
// documents them: a load that fails after the service answered, the engine's own error page, the
// processes that end (the browser's, the page's, a frame's, with their reason and exit code), a page
// that hangs while the engine repeats its word, a runtime that lacks what the view needs, and one
// updated while the window is open.
#include "webview2_view_fixture.hpp"

namespace velnor::shell::win32 {
namespace {

using namespace std::chrono_literals;

// A failed load is an outage only when it reached nothing: the service's own error answer, an
// authentication answer and a stopped load show what the service sent, and nothing is retried.
TEST_F(WebView2ViewTest, OnlyALoadThatReachedNothingIsAnOutage) {
  open_service_page();
  const struct {
    int http_status;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    bool outage;
  } cases[] = {
      {404, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, false},
      {503, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, false},
      {200, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, false},  // window.stop()
      {401, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, false},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, false},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, false},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, false},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, true},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, true},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, true},
      {0, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.http_status) + " " + std::to_string(static_cast<int>(c.status)));
    const std::size_t own_pages = engine_.own_pages.size();
    if (c.http_status != 0) {
      ASSERT_TRUE(engine_.fail_after_answer(HOME + "missing", c.http_status, c.status));
    } else {
      ASSERT_TRUE(engine_.fail_load(HOME + "missing", c.status));
    }
    EXPECT_EQ(engine_.own_pages.size(), own_pages + (c.outage ? 1 : 0));
    EXPECT_EQ(!loop_.timers.empty(), c.outage);  // the retry
    if (c.outage) {
      engine_.load_own_page();
      ASSERT_TRUE(engine_.load(HOME + "app"));  // the service answers: the outage is over
      EXPECT_TRUE(loop_.timers.empty());
    }
  }
}

// The engine's error page for a load that reached nothing is a document of its own, but no answer
// of the service's: the retry's pause goes on growing, and no page-load hook sees it.
TEST_F(WebView2ViewTest, TheEnginesErrorPageNeitherEndsTheOutageNorReachesThePageLoadHooks) {
  open_service_page();
  page_loads_.clear();
  ASSERT_TRUE(engine_.fail_with_error_page(HOME, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED));
  ASSERT_EQ(engine_.own_pages.size(), 1u);
  engine_.load_own_page();
  page_loads_.clear();  // the program's own page is a page like any other for the hooks
  ASSERT_TRUE(loop_.fire_next());
  ASSERT_EQ(engine_.navigated.back(), HOME);
  LineCapture lines;
  ASSERT_TRUE(engine_.fail_with_error_page(HOME, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED));
  EXPECT_NE(lines.text().find("trying again in 4 s"), std::string::npos) << lines.text();
  EXPECT_TRUE(page_loads_.empty());
  EXPECT_EQ(engine_.own_pages.size(), 2u);
}

// The browser process's end is acted on from the loop, never inside ProcessFailed (whose handler
// Close() would release), and the view is made again only once the old process has exited, in
// whichever order the engine says the two.
TEST_F(WebView2ViewTest, ALostBrowserIsMadeAgainFromTheLoopOnceItsProcessHasExited) {
  open_service_page();
  {
    LineCapture lines;
    engine_.process_ended(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, static_cast<int>(0xC0000005));
    EXPECT_EQ(engine_.closed, 0);  // not inside the engine's handler
    pump();
    EXPECT_EQ(engine_.closed, 1);
    EXPECT_NE(lines.text().find("The page's web process crashed (exit code 0xc0000005); loading"), std::string::npos)
        << lines.text();
  }
  engine_.run_pending();
  EXPECT_EQ(engine_.user_data_folders.size(), 1u);  // the folder is the old process's until it has exited
  engine_.browser_process_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  EXPECT_EQ(engine_.user_data_folders.size(), 1u);  // from the loop too
  pump();
  engine_.run_pending();
  ASSERT_EQ(engine_.user_data_folders.size(), 2u);
  EXPECT_EQ(engine_.controllers, 2);
  EXPECT_EQ(engine_.navigated.back(), HOME + "app");

  // The exit said first: the view is made again as soon as the loop acts on the failure.
  engine_.browser_process_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  engine_.process_ended(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                        COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 1);
  pump();
  engine_.run_pending();
  EXPECT_EQ(engine_.user_data_folders.size(), 3u);
  EXPECT_EQ(engine_.controllers, 3);
  EXPECT_TRUE(failed_.empty());
}

// A view that cannot be made again is a failure the window shows (it had been running), never the
// start-up's failure that ends the program.
TEST_F(WebView2ViewTest, AViewThatCannotBeMadeAgainIsSaidAsOneThatWasRunning) {
  open_service_page();
  engine_.environment_fails = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  engine_.browser_process_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  engine_.process_ended(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                        COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 1);
  pump();
  engine_.run_pending();
  ASSERT_EQ(failed_.size(), 1u);
  EXPECT_TRUE(failed_[0].was_running);
  EXPECT_EQ(failed_[0].code, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(failed_[0].too_old_version);
}

// The page's own process: its reason in the line, the page loaded again. A frame's process: said,
// and nothing loaded again, as the page around the frames still works.
TEST_F(WebView2ViewTest, APagesProcessIsSaidWithItsReasonAndAFramesReloadsNothing) {
  open_service_page(HOME + "app/map");
  {
    LineCapture lines;
    engine_.process_ended(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, 1);
    EXPECT_NE(lines.text().find("The page's web process ran out of memory (exit code 1); loading"), std::string::npos)
        << lines.text();
    EXPECT_EQ(engine_.navigated.back(), HOME + "app/map");
  }
  const std::size_t navigations = engine_.navigated.size();
  LineCapture lines;
  engine_.process_ended(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                        COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED, 1,
                        {"https://accounts.google.com/frame", HOME + "embed"});
  EXPECT_EQ(engine_.navigated.size(), navigations);
  EXPECT_EQ(engine_.reloads, 0);
  EXPECT_TRUE(engine_.own_pages.empty());
  EXPECT_NE(lines.text().find("A web process of some of the page's frames crashed (ended from outside the program, "
                              "exit code 1, in https://accounts.google.com/frame, https://velnor.app/embed); those "
                              "frames show the engine's error page"),
            std::string::npos)
      << lines.text();
}

// The engine says the page is not responding every few seconds while it hangs: one question at a
// time, and the question goes once the engine has fallen silent (it never says the page answers).
TEST_F(WebView2ViewTest, AHangTheEngineRepeatsAsksOnceAndTheQuestionGoesWhenItFallsSilent) {
  open_service_page();
  hang_answers_ = {false, false, false};
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  ASSERT_TRUE(loop_.fire_next());  // the grace, over: asked
  // While the question is open the engine goes on saying so, and time goes on.
  while_hang_asked_ = [this] {
    for (int i = 0; i < 5; ++i) {
      engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
      loop_.fire_next();
      pump();
    }
  };
  pump();
  EXPECT_EQ(hang_questions_, 1);  // one question shown
  EXPECT_EQ(hang_answers_.size(), 2u);

  // Asked again after Wait; then the engine says nothing more: the question goes unshown.
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  ASSERT_TRUE(loop_.fire_next());
  loop_.skipped += 11s;
  LineCapture lines;
  ASSERT_TRUE(loop_.fire_next());
  pump();
  EXPECT_EQ(hang_questions_, 1);
  EXPECT_NE(lines.text().find("The page answers again; its question is withdrawn"), std::string::npos) << lines.text();
  EXPECT_EQ(engine_.reloads, 0);
  EXPECT_TRUE(loop_.timers.empty());
}

// A runtime without an interface the view needs (one the minimum version should have kept out) is
// refused before it loads anything: no page, no script, its version said for the window's page.
TEST_F(WebView2ViewTest, ARuntimeWithoutWhatTheViewNeedsIsRefusedBeforeItLoadsAnything) {
  for (bool environment_events : {false, true}) {
    SCOPED_TRACE(environment_events ? "without ICoreWebView2_4" : "without ICoreWebView2Environment5");
    engine_.environment_events = environment_events;
    engine_.frames_and_downloads = false;
    failed_.clear();
    make_view(nullptr);
    ASSERT_TRUE(view_->start());
    engine_.run_pending();
    EXPECT_FALSE(view_->ready());
    ASSERT_EQ(failed_.size(), 1u);
    EXPECT_EQ(failed_[0].too_old_version, std::optional<std::string>("120.0.2210.91"));
    EXPECT_FALSE(failed_[0].was_running);
    EXPECT_TRUE(engine_.navigated.empty());
    EXPECT_TRUE(engine_.scripts.empty());
  }
  EXPECT_EQ(engine_.closed, 1);  // the view made without ICoreWebView2_4 is closed at once
}

// The runtime updated while the window is open: the user is asked once, from the loop; Restart
// Now closes the view, waits for the old process's end and loads the page again on the new one.
TEST_F(WebView2ViewTest, AnUpdatedRuntimeOffersARestartOnce) {
  open_service_page(HOME + "app/map");
  engine_.new_browser_version();
  EXPECT_EQ(restart_offers_, 0);  // not inside the engine's handler
  pump();
  EXPECT_EQ(restart_offers_, 1);
  EXPECT_EQ(engine_.closed, 0);  // Later: nothing happens
  engine_.new_browser_version();
  pump();
  EXPECT_EQ(restart_offers_, 1);  // asked once

  make_view(nullptr);
  open_service_page(HOME + "app/map");
  restart_answer_ = true;
  const int closed = engine_.closed;
  engine_.new_browser_version();
  LineCapture lines;
  pump();
  EXPECT_EQ(engine_.closed, closed + 1);
  EXPECT_NE(lines.text().find("was closed to start the updated web engine; loading https://velnor.app/app/map again"),
            std::string::npos)
      << lines.text();
  const std::size_t folders = engine_.user_data_folders.size();
  engine_.browser_process_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
  pump();
  engine_.run_pending();
  EXPECT_EQ(engine_.user_data_folders.size(), folders + 1);
  EXPECT_EQ(engine_.navigated.back(), HOME + "app/map");
}

}  // namespace
}  // namespace velnor::shell::win32
