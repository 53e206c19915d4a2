// The WebView2 view against a stand-in engine (webview2_standin.hpp), in a real Win32 window under
// Wine: what the engine says becomes the controller's neutral values, and reaches the portable
// rules (the real navigation extension, bridge, permission table, recovery rule); their answers
// come back as the engine's calls. The rules themselves are tested once, on a played engine
// (tests/unit/view_controller_test.cpp); here the engine's side of them.
#include "shell/win32/webview2_loader.hpp"
#include "webview2_view_fixture.hpp"

namespace velnor::shell::win32 {
namespace {

TEST_F(WebView2ViewTest, MakesTheViewInTheStateFolderAndOpensTheServiceOnceItsScriptsAreIn) {
  ASSERT_TRUE(view_->start());
  EXPECT_FALSE(view_->ready());
  EXPECT_EQ(shell_->find_view("main"), nullptr);  // the shell finds no view before the engine made it
  engine_.run_pending();
  ASSERT_TRUE(view_->ready());
  EXPECT_EQ(shell_->find_view("main"), controller_);
  ASSERT_EQ(engine_.user_data_folders.size(), 1u);
  EXPECT_EQ(engine_.user_data_folders[0], L"C:\\users\\test\\AppData\\Local\\Velnor\\WebView2");
  EXPECT_EQ(engine_.controllers, 1);

  // The relay, then the call primitive, in every document; the services' script in the top one,
  // when it is the service's.
  ASSERT_EQ(engine_.scripts.size(), 3u);
  EXPECT_NE(engine_.scripts[0].find("chrome.webview"), std::string::npos);
  EXPECT_NE(engine_.scripts[1].find("__VELNOR_INTERNALS__"), std::string::npos);
  EXPECT_EQ(engine_.scripts[2].rfind("if (window === window.top && self.origin === \"https://velnor.app\") {", 0), 0u);
  EXPECT_NE(engine_.scripts[2].find("window.__probe = true;"), std::string::npos);
  // The first page is asked for only after every script is in.
  EXPECT_EQ(engine_.order, (std::vector<std::string>{"script", "script", "script", "navigate"}));
  EXPECT_EQ(engine_.navigated, std::vector<std::string>{HOME});

  EXPECT_EQ(engine_.settings.web_message, true);
  EXPECT_EQ(engine_.settings.host_objects, false);
  EXPECT_EQ(engine_.settings.zoom_control, false);  // the zoom keys are the program's
  EXPECT_EQ(engine_.settings.error_page, false);    // the unreachable page is the program's
  EXPECT_TRUE(engine_.visible);
  RECT client{};
  GetClientRect(window_, &client);
  EXPECT_TRUE(EqualRect(&engine_.bounds, &client));
  SetWindowPos(window_, nullptr, 0, 0, 640, 480, SWP_NOZORDER | SWP_NOMOVE);
  view_->fit_to_window();  // what WM_SIZE and WM_DPICHANGED do
  GetClientRect(window_, &client);
  EXPECT_TRUE(EqualRect(&engine_.bounds, &client));
  EXPECT_TRUE(failures_.empty());
}

// (The line for an address that is not a URL now says its size alone, as on Linux: checked where
// the rule is, view_controller_test.)
TEST_F(WebView2ViewTest, NavigationsAreJudgedByTheShellsRules) {
  open_service_page();
  struct Case {
    std::string target;
    bool user;
    bool top;
    bool cancelled;
    bool opened_outside;
  } cases[] = {
      {"https://velnor.app/app/settings", false, true, false, false},
      {"https://evil.example/x", false, true, true, false},  // a script's navigation opens nothing
      {"https://evil.example/x", true, true, true, true},    // the user's link goes to the browser
      {"https://evil.example/frame", false, false, true, false},
      {"https://velnor.app/embed", false, false, false, false},
      {"not a url", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    desktop_->opened.clear();
    LineCapture lines;
    EXPECT_EQ(engine_.navigation_starting(c.target, c.user, false, c.top), c.cancelled);
    EXPECT_EQ(desktop_->opened, c.opened_outside ? std::vector<std::string>{c.target} : std::vector<std::string>{});
    // The refusal says what was refused.
    if (c.cancelled && c.target != "not a url") {
      EXPECT_NE(lines.text().find(c.target), std::string::npos) << lines.text();
    }
  }
}

// The window's top shows only the service and the partners' sign-in hosts: a partner domain's
// user content is refused there, the user's click to it opened outside, a frame of it allowed.
TEST_F(WebView2ViewTest, ThePartnersUserContentNeverBecomesTheTopDocument) {
  open_service_page();
  const std::string page = USER_CONTENT + "/bucket/x.html";
  EXPECT_TRUE(engine_.navigation_starting(page, /*user=*/false, false, /*top=*/true));
  EXPECT_TRUE(desktop_->opened.empty());
  EXPECT_TRUE(engine_.navigation_starting(page, true, false, true));
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{page});
  EXPECT_FALSE(engine_.navigation_starting(page, false, false, /*top=*/false));
}

// Tokens enter the window only by the program's own hand-off, which the engine calls the user's,
// or at the end of a redirect chain (one navigation id) that leaves a sign-in host.
TEST_F(WebView2ViewTest, SignInMaterialIsTakenOnlyFromTheHandOffOrASignInsRedirect) {
  open_service_page();
  const AppHandle app = shell_->handle();
  ASSERT_TRUE(app.find_window("main")->navigate(*url::Url::parse(TOKENS)));
  pump();
  ASSERT_EQ(engine_.navigated.back(), TOKENS);
  EXPECT_FALSE(engine_.navigation_starting(TOKENS, /*user=*/true));  // the hand-off: taken

  EXPECT_TRUE(engine_.navigation_starting(TOKENS, true));   // a link
  EXPECT_TRUE(engine_.navigation_starting(TOKENS, false));  // a script
  EXPECT_FALSE(engine_.navigation_starting(HOME + "login", false));
  EXPECT_TRUE(engine_.navigation_starting(TOKENS, false, /*redirected=*/true, true, engine_.last_navigation));
  // The service's own Supabase project, signing in inside the window, sends the window back with
  // its tokens.
  EXPECT_FALSE(engine_.navigation_starting(PROJECT + "/auth/v1/authorize?provider=google", true));
  EXPECT_FALSE(engine_.navigation_starting(TOKENS, false, true, true, engine_.last_navigation));
}

TEST_F(WebView2ViewTest, PageCallsAreJudgedByTheSendersRealAddressAndChannel) {
  open_service_page();
  // From the service's top document: answered, with the engine's Source and "top".
  engine_.message(HOME + "app", call_message(1, "probe.echo", HOME_ORIGIN));
  json reply = last(engine_.posted);
  ASSERT_EQ(reply["call"], 1);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(json::parse(reply["value"].get<std::string>()), (json{{"page", HOME + "app"}, {"top", true}}));

  // A frame of another site that says it is the service is refused, on its own channel.
  standin::Frame* foreign = engine_.create_frame();
  const std::size_t top_replies = engine_.posted.size();
  engine_.message("https://evil.example/widget", call_message(2, "probe.echo", HOME_ORIGIN), foreign);
  reply = last(foreign->posted);
  ASSERT_EQ(reply["call"], 2);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(engine_.posted.size(), top_replies);  // nothing went to the top document

  // A frame of the service (its relay says so first) is answered as a frame, never as the top
  // document.
  standin::Frame* own = engine_.create_frame();
  engine_.message(HOME + "embed", started_message(HOME_ORIGIN), own);
  engine_.message(HOME + "embed", call_message(3, "probe.echo", HOME_ORIGIN), own);
  reply = last(own->posted);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(json::parse(reply["value"].get<std::string>()), (json{{"page", HOME + "embed"}, {"top", false}}));

  // The top document's own say lowers it at most: an opaque origin is nobody's.
  engine_.message(HOME + "app", call_message(4, "probe.echo", "null"));
  EXPECT_EQ(last(engine_.posted)["ok"], false);
  // A foreign top document is refused whatever origin it claims.
  engine_.source = "https://evil.example/";
  engine_.message("https://evil.example/", call_message(5, "probe.echo", HOME_ORIGIN));
  EXPECT_EQ(last(engine_.posted)["call"], 5);
  EXPECT_EQ(last(engine_.posted)["ok"], false);
  engine_.source = HOME + "app";

  // A destroyed frame's channel is gone: nothing it sends is answered.
  engine_.destroy_frame(own);
  engine_.message(HOME + "embed", call_message(6, "probe.echo", HOME_ORIGIN), own);
  EXPECT_EQ(last(own->posted)["call"], 3);

  // What the relay never sends is ignored.
  const std::size_t before = engine_.posted.size();
  for (const char* junk : {"\"text\"", "[1,2]", "{\"call\":\"x\",\"payload\":\"{}\"}", "{\"call\":7}", "{"})
    engine_.message(HOME + "app", junk);
  EXPECT_EQ(engine_.posted.size(), before);
}

TEST_F(WebView2ViewTest, ALaterAnswerGoesOnlyToTheDocumentThatAsked) {
  open_service_page();
  auto settle = [&](int steps) {
    while (*finished_ < steps) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      pump();
    }
  };
  engine_.message(HOME + "app", call_message(1, "probe.slow", HOME_ORIGIN));
  settle(1);
  ASSERT_EQ(engine_.posted.size(), 1u);
  EXPECT_EQ(last(engine_.posted)["value"], "\"done\"");

  // The page moves on before the answer is ready: the new document never sees it.
  engine_.message(HOME + "app", call_message(2, "probe.slow", HOME_ORIGIN));
  ASSERT_TRUE(engine_.load("https://accounts.google.com/signin"));
  settle(2);
  EXPECT_EQ(engine_.posted.size(), 1u);
}

TEST_F(WebView2ViewTest, NewWindowsNeverOpenInsideAndAllowedOnesReachTheOpener) {
  open_service_page();
  const std::size_t navigations = engine_.navigated.size();
  const std::string provider = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x";
  EXPECT_TRUE(engine_.new_window(provider, /*user=*/true));
  pump();  // opened from the loop
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{provider});
  // Not an address the rules let out: handled, so still nothing inside, and nothing outside.
  EXPECT_TRUE(engine_.new_window("https://evil.example/", true));
  EXPECT_TRUE(engine_.new_window("javascript:alert(1)", true));
  pump();
  EXPECT_EQ(desktop_->opened.size(), 1u);
  EXPECT_EQ(engine_.navigated.size(), navigations);
  EXPECT_EQ(engine_.controllers, 1);
}

TEST_F(WebView2ViewTest, TheHandOffNavigatesTheWindowMainThroughTheLoop) {
  open_service_page();
  const AppHandle app = shell_->handle();
  auto main = app.find_window("main");
  ASSERT_TRUE(main);
  const std::size_t before = engine_.navigated.size();
  ASSERT_TRUE(main->navigate(*url::Url::parse(TOKENS)));
  EXPECT_EQ(engine_.navigated.size(), before);  // queued, never run inside the call
  pump();
  ASSERT_EQ(engine_.navigated.size(), before + 1);
  EXPECT_EQ(engine_.navigated.back(), TOKENS);
  EXPECT_FALSE(app.find_window("other"));
}

TEST_F(WebView2ViewTest, ACrashedPageIsLoadedAgainThreeTimesAMinuteThenStops) {
  open_service_page(HOME + "app/map");
  for (int i = 0; i < 3; ++i) {
    engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_EQ(engine_.navigated.back(), HOME + "app/map");
  }
  const std::size_t navigations = engine_.navigated.size();
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(engine_.navigated.size(), navigations);
  ASSERT_EQ(engine_.own_pages.size(), 1u);
  EXPECT_NE(engine_.own_pages[0].find("https://velnor.app/app/map"), std::string::npos);
  // The page-stopped page is the program's own: it passes, and reloading loads what it stands for.
  EXPECT_FALSE(engine_.navigation_starting("about:blank"));
  EXPECT_TRUE(engine_.key(VK_F5));
  EXPECT_EQ(engine_.navigated.back(), HOME + "app/map");
}

TEST_F(WebView2ViewTest, ACrashOnAnotherSitesPageLoadsTheServiceAndALostBrowserMakesANewView) {
  open_service_page();
  engine_.source = "https://accounts.google.com/signin";  // shown, though not the service's
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(engine_.navigated.back(), HOME);

  engine_.source = HOME + "app";
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  pump();  // from the loop, not inside the engine's handler
  EXPECT_EQ(engine_.closed, 1);
  EXPECT_EQ(shell_->find_view("main"), nullptr);  // no view to find until it is made again
  engine_.browser_process_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  pump();
  engine_.run_pending();
  EXPECT_EQ(engine_.user_data_folders.size(), 2u);
  EXPECT_EQ(engine_.controllers, 2);
  EXPECT_EQ(engine_.navigated.back(), HOME + "app");
  EXPECT_EQ(shell_->find_view("main"), controller_);
  // A helper's process is the engine's to restart.
  const std::size_t navigations = engine_.navigated.size();
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_EQ(engine_.navigated.size(), navigations);
}

// The engine says so again and again while the page hangs; the window's question, asked from the
// loop, reloads the page only when the user says so.
TEST_F(WebView2ViewTest, AHungPageIsReloadedOnlyWhenTheUserSaysSo) {
  open_service_page();
  hang_answers_ = {false, true};
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  ASSERT_TRUE(loop_.fire_next());                                                        // the controller's grace, over
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);  // still
  EXPECT_EQ(hang_answers_.size(), 2u);  // asked from the loop, not inside the engine's event
  pump();
  EXPECT_EQ(hang_answers_.size(), 1u);
  EXPECT_EQ(engine_.reloads, 0);  // the user waits
  ASSERT_TRUE(loop_.fire_next());
  pump();
  EXPECT_TRUE(hang_answers_.empty());
  EXPECT_EQ(engine_.reloads, 1);  // the engine has no call to stop the page: it is loaded again
}

TEST_F(WebView2ViewTest, AnUnreachableServiceShowsTheOwnPageAndIsTriedAgain) {
  ASSERT_TRUE(view_->start());
  engine_.run_pending();
  EXPECT_TRUE(engine_.fail_load(HOME, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED));
  ASSERT_EQ(engine_.own_pages.size(), 1u);
  EXPECT_NE(engine_.own_pages[0].find("The name velnor.app could not be found"), std::string::npos);
  EXPECT_NE(engine_.own_pages[0].find("data-href=\"https://velnor.app/\""), std::string::npos);
  engine_.load_own_page();  // the own page loads without being judged as a navigation away
  const std::size_t navigations = engine_.navigated.size();
  ASSERT_TRUE(loop_.fire_next());  // the retry's pause, over
  ASSERT_EQ(engine_.navigated.size(), navigations + 1);
  EXPECT_EQ(engine_.navigated.back(), HOME);
  // A load the program or the user left is no outage.
  EXPECT_TRUE(engine_.fail_load(HOME + "app", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
  EXPECT_EQ(engine_.own_pages.size(), 1u);
}

// The network list manager's word reaches the shell as "the network is back".
TEST(NetworkWatch, TheNetworkListManagersWordIsTheNetworksReturn) {
  EXPECT_FALSE(connectivity_available(NLM_CONNECTIVITY_DISCONNECTED));
  EXPECT_FALSE(
      connectivity_available(NLM_CONNECTIVITY(NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC)));
  EXPECT_TRUE(connectivity_available(NLM_CONNECTIVITY_IPV4_INTERNET));
  EXPECT_TRUE(
      connectivity_available(NLM_CONNECTIVITY(NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_NOTRAFFIC)));
  std::vector<bool> heard;
  auto events = network_events([&](bool available) { heard.push_back(available); });
  events->ConnectivityChanged(NLM_CONNECTIVITY_DISCONNECTED);
  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
  EXPECT_TRUE(events.as<INetworkListManagerEvents>());
  NetworkWatch watch([](bool) {});  // where the system has none, nothing is heard and nothing fails
}

TEST_F(WebView2ViewTest, OnlyTheServicesOwnPageMayReadTheClipboardAndNothingElseIsGranted) {
  open_service_page();
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, HOME_ORIGIN),
            COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  for (auto kind : {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS})
    EXPECT_EQ(engine_.permission(kind, HOME_ORIGIN), COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "https://evil.example"),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
  // Once another site's frame is in the page, the page cannot be told from it.
  standin::Frame* frame = engine_.create_frame();
  engine_.message("https://evil.example/ad", started_message("https://evil.example"), frame);
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, HOME_ORIGIN),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
  // A new document starts afresh.
  ASSERT_TRUE(engine_.load(HOME + "app"));
  engine_.message(HOME + "app", started_message(HOME_ORIGIN));
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, HOME_ORIGIN),
            COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  // A frame of another site that the rules let in counts from its navigation, whatever its
  // relay says or leaves unsaid.
  ASSERT_FALSE(engine_.navigation_starting("https://accounts.google.com/frame", false, false, /*top=*/false));
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, HOME_ORIGIN),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
}

TEST_F(WebView2ViewTest, DownloadsOfTheServiceAreSavedWhereTheUserSaysAndOthersRefused) {
  open_service_page();
  save_answer_ = L"C:\\users\\test\\Downloads\\map.png";
  standin::DownloadOutcome* saved = engine_.download("blob:https://velnor.app/4f1c", "C:\\Downloads\\map (1).png");
  EXPECT_TRUE(saved->deferred);
  EXPECT_FALSE(saved->completed);  // the dialog is shown from the loop, not inside the event
  pump();
  EXPECT_EQ(asked_names_, std::vector<std::string>{"map (1).png"});
  EXPECT_TRUE(saved->completed);
  EXPECT_FALSE(saved->cancelled);
  EXPECT_TRUE(saved->handled);
  EXPECT_EQ(saved->result_path, "C:\\users\\test\\Downloads\\map.png");
  engine_.download_progress(50, 100);  // the taskbar button's (nothing to read back under Wine)
  engine_.finish_download(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  ASSERT_EQ(desktop_->notified.size(), 1u);
  EXPECT_EQ(desktop_->notified[0], "map.png is in C:\\users\\test\\Downloads.");

  // The user cancels the dialog: nothing is kept.
  save_answer_.reset();
  standin::DownloadOutcome* declined = engine_.download(HOME + "export.csv", "C:\\Downloads\\export.csv");
  pump();
  EXPECT_TRUE(declined->cancelled);
  EXPECT_TRUE(declined->completed);

  // It fails while saving: the window says so.
  save_answer_ = L"C:\\users\\test\\Downloads\\big.bin";
  engine_.download(HOME + "big.bin", "C:\\Downloads\\big.bin");
  pump();
  {
    LineCapture lines;
    engine_.finish_download(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
    pump();
    EXPECT_NE(lines.text().find("A download failed; nothing was written to C:\\users\\test\\Downloads\\big.bin"),
              std::string::npos)
        << lines.text();
  }
  EXPECT_EQ(failures_shown_, std::vector<std::string>{"big.bin could not be saved. Nothing was kept."});

  // Another site's blob, and anything once another site's frame is in the page, are refused
  // without a question.
  asked_names_.clear();
  EXPECT_TRUE(engine_.download("blob:https://evil.example/1", "C:\\Downloads\\x")->cancelled);
  standin::Frame* frame = engine_.create_frame();
  engine_.message("https://evil.example/ad", started_message("https://evil.example"), frame);
  EXPECT_TRUE(engine_.download(HOME + "export.csv", "C:\\Downloads\\export.csv")->cancelled);
  EXPECT_TRUE(engine_.download("data:text/csv,a", "C:\\Downloads\\download.csv")->cancelled);
  pump();
  EXPECT_TRUE(asked_names_.empty());
}

TEST_F(WebView2ViewTest, TheWindowsKeysAreTakenOthersGoOnToThePage) {
  open_service_page();
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  SetKeyboardState(keys);
  EXPECT_TRUE(engine_.key(VK_OEM_PLUS));
  pump();  // the work, from the loop
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.1);
  EXPECT_TRUE(engine_.key(VK_OEM_PLUS));
  pump();  // the work, from the loop
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.25);
  EXPECT_TRUE(engine_.key(VK_SUBTRACT));
  pump();  // the work, from the loop
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.1);
  EXPECT_TRUE(engine_.key('0'));
  pump();  // the work, from the loop
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.0);
  EXPECT_TRUE(engine_.key('R'));
  pump();  // the work, from the loop
  EXPECT_EQ(engine_.reloads, 1);
  // Ctrl+P: the engine's print dialog, where the runtime has its call; else the page's print()
  // (the engine's own key is off: webview2_settings_test).
  EXPECT_TRUE(engine_.key('P'));
  pump();
  EXPECT_EQ(engine_.print_dialogs, std::vector<COREWEBVIEW2_PRINT_DIALOG_KIND>{COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER});
  engine_.prints = false;
  EXPECT_TRUE(engine_.key('P'));
  EXPECT_FALSE(engine_.key('C'));  // copy is the page's
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_FALSE(engine_.key(VK_OEM_PLUS));  // no Ctrl: a plain key for the page
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.0);
  EXPECT_TRUE(engine_.key(VK_F5));
  pump();  // the work, from the loop
  EXPECT_EQ(engine_.reloads, 2);
}

// The habits of every desktop window: Ctrl+F finds with the engine's own bar where the runtime
// has one, Ctrl+W closes the window and Ctrl+Q the program, each as the title bar's close would,
// and Ctrl+Shift+A shows the About window over it.
TEST_F(WebView2ViewTest, TheDesktopsHabitsAreTheWindowsKeys) {
  // The loop's work, leaving a close for the window in its queue, where the test reads it.
  const auto run_tasks = [] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, WM_CLOSE - 1, PM_REMOVE) ||
           PeekMessageW(&m, nullptr, WM_CLOSE + 1, ~0u, PM_REMOVE))
      DispatchMessageW(&m);
  };
  open_service_page();
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  SetKeyboardState(keys);
  EXPECT_TRUE(engine_.key('F'));
  run_tasks();
  ASSERT_EQ(engine_.finds.size(), 1u);
  EXPECT_EQ(engine_.finds[0].term, "");  // the bar opens for the user's words
  EXPECT_TRUE(engine_.finds[0].own_bar);
  EXPECT_TRUE(engine_.finds[0].highlights_all);
  engine_.can_find = false;  // an older runtime: the key is the page's
  EXPECT_FALSE(engine_.key('F'));
  run_tasks();
  EXPECT_EQ(engine_.finds.size(), 1u);

  MSG msg;
  EXPECT_TRUE(engine_.key('W'));
  run_tasks();
  EXPECT_TRUE(PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE));  // later, from the window's queue
  EXPECT_FALSE(PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE));

  keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
  SetKeyboardState(keys);
  EXPECT_TRUE(engine_.key('A'));
  EXPECT_TRUE(abouts_.empty());  // shown from the loop, not inside the engine's event
  run_tasks();
  ASSERT_EQ(abouts_.size(), 1u);
  EXPECT_EQ(abouts_[0].first, window_);
  EXPECT_EQ(abouts_[0].second.name, "Velnor");
  EXPECT_EQ(abouts_[0].second.website, HOME);
  EXPECT_FALSE(engine_.key('W'));  // Ctrl+Shift+W is the page's
  keys[VK_SHIFT] = keys[VK_LSHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_TRUE(engine_.key('Q'));  // every window of the program closes: here, the one
  run_tasks();
  EXPECT_TRUE(PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_FALSE(engine_.key('Q'));  // typed into the page
  EXPECT_FALSE(engine_.key('F'));
}

// F11 is the window's, as in every desktop window that shows a page: full screen and back.
TEST_F(WebView2ViewTest, F11TakesTheWindowFullScreenAndBack) {
  auto areas = view_with_areas();
  open_service_page();
  ASSERT_TRUE(caption());
  EXPECT_TRUE(engine_.key(VK_F11));
  pump();  // the work, from the loop
  EXPECT_FALSE(caption());
  EXPECT_TRUE(engine_.key(VK_F11));
  pump();
  EXPECT_TRUE(caption());
  make_view(nullptr);
  open_service_page();
  EXPECT_FALSE(engine_.key(VK_F11));  // no areas to keep the window's place: the page has the key
}

TEST_F(WebView2ViewTest, NewDocumentsReachThePageLoadHooksAndEventsReachTheTopDocumentAsData) {
  open_service_page();
  EXPECT_EQ(page_loads_,
            (std::vector<std::string>{"started https://velnor.app/app", "finished https://velnor.app/app"}));
  controller_->deliver_events(R"([{"id":1,"event":"e","payload":"</script>"}])");
  EXPECT_EQ(last(engine_.posted), json::parse(R"({"events":[{"id":1,"event":"e","payload":"</script>"}]})"));
  controller_->evaluate_script("1 + 1");
  EXPECT_EQ(engine_.executed, std::vector<std::string>{"1 + 1"});
  EXPECT_EQ(controller_->address(), HOME + "app");
  EXPECT_FALSE(view_->toggle_devtools());  // a shipped build's; a developer build's: webview2_settings_test
  EXPECT_EQ(engine_.devtools, 0);
  EXPECT_EQ(&view_->shell_view(), controller_);  // the areas reach the page through the controller
}

TEST_F(WebView2ViewTest, AnEnvironmentThatCannotBeMadeIsAnError) {
  setup_.create_environment = [](const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  };
  make_view(nullptr);
  auto started = view_->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The code, and the system's words for the Win32 error it carries.
  const std::string words = "0x80070002 (" + system_error_text(ERROR_FILE_NOT_FOUND) + ")";
  EXPECT_NE(started.error().why.find(words), std::string::npos) << started.error().why;
  setup_.create_environment = nullptr;
  make_view(nullptr);
  EXPECT_FALSE(view_->start());
}

// Every field of the window's configuration is acted on: its frame's styles, and how it is first
// shown.
TEST(WindowFrame, EachFieldOfTheConfigurationIsAStyle) {
  config::WindowConfig conf = config::APP_CONFIG.window;
  EXPECT_EQ(window_frame(conf).style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
  EXPECT_EQ(window_frame(conf).ex_style, 0u);
  EXPECT_EQ(first_show(conf, false), SW_SHOWNORMAL);
  EXPECT_EQ(first_show(conf, true), SW_SHOWMAXIMIZED);
  conf.resizable = false;
  EXPECT_EQ(window_frame(conf).style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
  conf = config::APP_CONFIG.window;
  conf.maximizable = false;
  conf.minimizable = false;
  EXPECT_EQ(window_frame(conf).style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0u);
  EXPECT_NE(window_frame(conf).style & WS_THICKFRAME, 0u);
  conf = config::APP_CONFIG.window;
  conf.decorations = false;
  EXPECT_EQ(window_frame(conf).style & (WS_CAPTION | WS_THICKFRAME), 0u);
  conf.always_on_top = true;
  conf.focusable = false;
  conf.skip_taskbar = true;
  EXPECT_EQ(window_frame(conf).ex_style, static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW));
  conf.focus = false;
  EXPECT_EQ(first_show(conf, false), SW_SHOWNOACTIVATE);
}

// The identifiers the program asks with (`__uuidof`, from the declarations the configure step
// writes) are the header's own: each as the header writes it, read by Windows' own parser.
TEST(WebView2Identifiers, AreTheHeadersOwn) {
  const struct {
    const char* name;
    const wchar_t* header;
    IID asked;
  } cases[] = {
      {"ICoreWebView2", HEADER_IID_ICoreWebView2, __uuidof(ICoreWebView2)},
      {"ICoreWebView2_4", HEADER_IID_ICoreWebView2_4, __uuidof(ICoreWebView2_4)},
      {"ICoreWebView2_16", HEADER_IID_ICoreWebView2_16, __uuidof(ICoreWebView2_16)},
      {"ICoreWebView2_28", HEADER_IID_ICoreWebView2_28, __uuidof(ICoreWebView2_28)},
      {"ICoreWebView2Environment15", HEADER_IID_ICoreWebView2Environment15, __uuidof(ICoreWebView2Environment15)},
      {"ICoreWebView2Frame2", HEADER_IID_ICoreWebView2Frame2, __uuidof(ICoreWebView2Frame2)},
      {"ICoreWebView2EnvironmentOptions", HEADER_IID_ICoreWebView2EnvironmentOptions,
       __uuidof(ICoreWebView2EnvironmentOptions)},
      {"ICoreWebView2NavigationStartingEventHandler", HEADER_IID_ICoreWebView2NavigationStartingEventHandler,
       __uuidof(ICoreWebView2NavigationStartingEventHandler)},
  };
  for (const auto& each : cases) {
    IID written{};
    ASSERT_EQ(IIDFromString(each.header, &written), S_OK) << each.name;
    EXPECT_TRUE(IsEqualIID(written, each.asked)) << each.name;
  }
}

// The options the environment is made with, as the engine reads them: the user's language as its
// Language, the runtime the program is written for; an interface of a later SDK it asks for is
// refused, as the engine expects of an options object that has none.
TEST(EnvironmentOptions, CarryTheUsersLanguage) {
  for (const wchar_t* language : {L"es-ES", L"en-US", L"de-DE"}) {
    const auto options = environment_options(language);
    LPWSTR read = nullptr;
    ASSERT_EQ(options->get_Language(&read), S_OK);
    EXPECT_EQ(wv2::take_string(read), narrow(language));
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&read), S_OK);
    EXPECT_EQ(wv2::take_string(read), narrow(MINIMUM_RUNTIME_VERSION));
  }
  const auto options = environment_options(L"es-ES");
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
  void* later = &later;
  EXPECT_EQ(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions2), &later), E_NOINTERFACE);
  EXPECT_EQ(later, nullptr);
  IUnknown* same = nullptr;
  ASSERT_EQ(options->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&same)), S_OK);
  same->Release();
}

}  // namespace
}  // namespace velnor::shell::win32
