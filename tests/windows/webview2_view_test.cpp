// The WebView2 view against a stand-in engine (webview2_standin.hpp), in a real Win32 window under
// Wine: what the engine says reaches the portable shell's rules (the real navigation extension,
// bridge, permission table, recovery rule) and their answers come back as the engine's calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "navigation/allow_list.hpp"
#include "shell/win32/loop_core_win32.hpp"
#include "shell/win32/webview2_view.hpp"
#include "webview2_standin.hpp"

namespace velnor::shell::win32 {
namespace {

using nlohmann::json;

const std::string HOME(config::APP_CONFIG.frontend_location);  // "https://velnor.app/"
const std::string HOME_ORIGIN = HOME.substr(0, HOME.size() - 1);

class RecordingDesktop final : public desktop::Desktop {
 public:
  Expected<void> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  Expected<void> notify(const desktop::DesktopNotification& n) override {
    notified.push_back(n.body);
    return {};
  }
  Expected<void> reveal_paths(const std::vector<std::string>&) override { return {}; }
  std::vector<std::string> opened;
  std::vector<std::string> notified;
};

// The console lines written while it lives: the standard handles point at a file of its own.
class LineCapture {
 public:
  LineCapture() {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"vwv", 0, name);
    path_ = name;
    file_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY, nullptr);
    out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    err_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  ~LineCapture() {
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_ERROR_HANDLE, err_);
    CloseHandle(file_);
    DeleteFileW(path_.c_str());
  }
  std::string text() const {
    std::string all(GetFileSize(file_, nullptr), '\0');
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    DWORD read = 0;
    ReadFile(file_, all.data(), static_cast<DWORD>(all.size()), &read, nullptr);
    SetFilePointer(file_, 0, nullptr, FILE_END);
    all.resize(read);
    return all;
  }

 private:
  std::wstring path_;
  HANDLE file_, out_, err_;
};

LRESULT CALLBACK loop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == RUN_TASKS_MESSAGE) {
    reinterpret_cast<Win32Core*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->run_tasks();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A page call as the relay posts it.
std::string call_message(int id, const std::string& cmd, const std::string& origin) {
  const json payload{{"id", id}, {"cmd", cmd}, {"args", json::object()}};
  return json{{"call", id}, {"origin", origin}, {"payload", payload.dump()}}.dump();
}
std::string started_message(const std::string& origin) { return json{{"started", true}, {"origin", origin}}.dump(); }

class WebView2ViewTest : public ::testing::Test {
 protected:
  WebView2ViewTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    window_ = CreateWindowExW(0, L"STATIC", L"Velnor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 800, 600, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    WNDCLASSEXW loop_class{};
    loop_class.cbSize = sizeof loop_class;
    loop_class.lpfnWndProc = loop_proc;
    loop_class.hInstance = GetModuleHandleW(nullptr);
    loop_class.lpszClassName = L"VelnorViewTestLoop";
    RegisterClassExW(&loop_class);
    loop_ = CreateWindowExW(0, L"VelnorViewTestLoop", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(loop_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(core_.get()));
    core_->attach(loop_, [this](std::string_view label) -> WebView* {
      return view_ && view_->ready() && label == "main" ? view_.get() : nullptr;
    });
    core_->window_opened("main");

    table_.allowed_commands["probe.echo"] = {"main"};
    HostService probe{"probe", "window.__probe = true;", {}};
    // Says who the bridge was told is calling.
    probe.commands["echo"] = [](const Invocation& inv) -> Answer {
      return Json{{"page", std::string(inv.caller.page.href())}, {"top", inv.caller.top_frame}};
    };
    bridge_ = std::make_unique<Bridge>(table_, HOME, std::vector<HostService>{probe}, AppHandle(core_));
    extensions_.push_back(Extension{
        .name = "navigation",
        .on_navigation = [](WebView&, const Navigation& n) { return navigation::is_navigation_allowed(n.target); },
        .on_page_load =
            [this](WebView&, const PageLoadEvent& e) {
              page_loads_.push_back(std::string(e.phase == LoadPhase::started ? "started " : "finished ") +
                                    std::string(e.url.href()));
            }});
    policy_ = std::make_unique<NavigationPolicy>(extensions_, HOME);

    context_.config = &config::APP_CONFIG;
    context_.extensions = &extensions_;
    context_.policy = policy_.get();
    context_.bridge = bridge_.get();
    context_.desktop = desktop_;
    context_.post = [core = core_](std::function<void()> task) { return core->post(std::move(task)); };
    context_.create_environment = engine_.factory();
    context_.ask_save_path = [this](HWND, const std::wstring& name) {
      asked_names_.push_back(narrow(name));
      return save_answer_;
    };
    context_.ask_reload_hung = [](HWND) { return true; };
    context_.user_data_folder = L"C:\\users\\test\\AppData\\Local\\Velnor\\WebView2";
    context_.on_failed = [this](const ViewFailure& failure) { failures_.push_back(failure.why); };
    view_ = std::make_unique<WebView2View>(window_, "main", context_);
  }
  ~WebView2ViewTest() override {
    view_.reset();
    DestroyWindow(loop_);
    DestroyWindow(window_);
  }

  // The view made, its first page asked for and loaded as the service's own.
  void open_service_page(const std::string& address = HOME + "app") {
    ASSERT_TRUE(view_->start());
    engine_.run_pending();
    ASSERT_TRUE(view_->ready());
    ASSERT_TRUE(engine_.load(address));
    engine_.message(address, started_message(HOME_ORIGIN));
  }

  void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  static json last(const std::vector<std::string>& posted) {
    return posted.empty() ? json() : json::parse(posted.back());
  }

  HWND window_ = nullptr;
  HWND loop_ = nullptr;
  std::shared_ptr<Win32Core> core_ = std::make_shared<Win32Core>();
  config::PermissionTable table_;
  std::unique_ptr<Bridge> bridge_;
  std::vector<Extension> extensions_;
  std::unique_ptr<NavigationPolicy> policy_;
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  std::vector<std::string> page_loads_, asked_names_, failures_;
  std::optional<std::wstring> save_answer_;
  standin::Engine engine_;  // outlives the view, which closes its controller as it goes
  ViewContext context_;
  std::unique_ptr<WebView2View> view_;
};

TEST_F(WebView2ViewTest, MakesTheViewInTheStateFolderAndOpensTheServiceOnceItsScriptsAreIn) {
  ASSERT_TRUE(view_->start());
  EXPECT_FALSE(view_->ready());
  EXPECT_EQ(core_->webview("main"), nullptr);  // the shell finds no view before the engine made it
  engine_.run_pending();
  ASSERT_TRUE(view_->ready());
  EXPECT_EQ(core_->webview("main"), view_.get());
  ASSERT_EQ(engine_.user_data_folders.size(), 1u);
  EXPECT_EQ(engine_.user_data_folders[0], L"C:\\users\\test\\AppData\\Local\\Velnor\\WebView2");
  EXPECT_EQ(engine_.controllers, 1);

  // The relay, then the call primitive, in every document; the services' script in the top one.
  ASSERT_EQ(engine_.scripts.size(), 3u);
  EXPECT_NE(engine_.scripts[0].find("chrome.webview"), std::string::npos);
  EXPECT_NE(engine_.scripts[1].find("__VELNOR_INTERNALS__"), std::string::npos);
  EXPECT_EQ(engine_.scripts[2].rfind("if (window === window.top) {", 0), 0u);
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

TEST_F(WebView2ViewTest, NavigationsAreJudgedByTheShellsRules) {
  open_service_page();
  struct Case {
    const char* target;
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
    if (c.cancelled) {
      EXPECT_NE(lines.text().find(c.target), std::string::npos) << lines.text();
    }
  }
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

  // A frame of the service is answered as a frame, never as the top document.
  standin::Frame* own = engine_.create_frame();
  engine_.message(HOME + "embed", call_message(3, "probe.echo", HOME_ORIGIN), own);
  reply = last(own->posted);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(json::parse(reply["value"].get<std::string>()), (json{{"page", HOME + "embed"}, {"top", false}}));

  // The top document's own say lowers it at most: an opaque origin is nobody's.
  engine_.message(HOME + "app", call_message(4, "probe.echo", "null"));
  EXPECT_EQ(last(engine_.posted)["ok"], false);
  // A foreign top document is refused whatever origin it claims.
  engine_.message("https://evil.example/", call_message(5, "probe.echo", HOME_ORIGIN));
  EXPECT_EQ(last(engine_.posted)["call"], 5);
  EXPECT_EQ(last(engine_.posted)["ok"], false);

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
  WorkerPool workers([core = core_](WorkerPool::Task task) { return core->post(std::move(task)); }, 1, 4);
  context_.workers = &workers;
  table_.allowed_commands["probe.slow"] = {"main"};
  // The bridge is made again with a command that answers from a worker; its last step, on the
  // loop, is counted just before the answer goes out.
  auto finished = std::make_shared<int>(0);
  HostService probe{"probe", "", {}};
  probe.commands["slow"] = [finished](const Invocation&) -> Answer {
    return OffLoop{[finished] {
      return LoopStep([finished] {
        ++*finished;
        return CommandResult(Json("done"));
      });
    }};
  };
  bridge_ = std::make_unique<Bridge>(table_, HOME, std::vector<HostService>{probe}, AppHandle(core_));
  context_.bridge = bridge_.get();
  open_service_page();
  auto settle = [&](int steps) {
    while (*finished < steps) {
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
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{provider});
  // Not an address the rules let out: handled, so still nothing inside, and nothing outside.
  EXPECT_TRUE(engine_.new_window("https://evil.example/", true));
  EXPECT_TRUE(engine_.new_window("javascript:alert(1)", true));
  EXPECT_EQ(desktop_->opened.size(), 1u);
  EXPECT_EQ(engine_.navigated.size(), navigations);
  EXPECT_EQ(engine_.controllers, 1);
}

TEST_F(WebView2ViewTest, TheHandOffNavigatesTheWindowMainThroughTheLoop) {
  open_service_page();
  const AppHandle app(core_);
  auto main = app.find_window("main");
  ASSERT_TRUE(main);
  auto target = url::Url::parse(HOME + "app#access_token=t&refresh_token=r");
  ASSERT_TRUE(target);
  const std::size_t before = engine_.navigated.size();
  ASSERT_TRUE(main->navigate(*target));
  EXPECT_EQ(engine_.navigated.size(), before);  // queued, never run inside the call
  pump();
  ASSERT_EQ(engine_.navigated.size(), before + 1);
  EXPECT_EQ(engine_.navigated.back(), HOME + "app#access_token=t&refresh_token=r");
  EXPECT_FALSE(app.find_window("other"));
  // The engine starts what the program asked for: its tokens are taken, once.
  EXPECT_FALSE(engine_.navigation_starting(HOME + "app#access_token=t&refresh_token=r"));
  EXPECT_TRUE(engine_.navigation_starting(HOME + "app#access_token=t&refresh_token=r"));
}

// The top of the window is the service or a partner's exact sign-in host; tokens come in only by
// the hand-off or at the end of a redirect leaving a sign-in host.
TEST_F(WebView2ViewTest, TheTopDocumentAndTheTokensFollowTheShellsRules) {
  open_service_page();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> steps;  // address, and whether it is a redirect
    bool user;
    bool top;
    bool cancelled;
    bool opened_outside;
  } cases[] = {
      {"a script takes the top to a partner's content",
       {{"https://storage.googleapis.com/b/x.html", false}},
       false,
       true,
       true,
       false},
      {"the user's link to it goes to the browser",
       {{"https://storage.googleapis.com/b/x.html", false}},
       true,
       true,
       true,
       true},
      {"a frame of it shows", {{"https://storage.googleapis.com/b/x.html", false}}, false, false, false, false},
      {"a sign-in host at the top", {{"https://accounts.google.com/o/oauth2/auth", false}}, false, true, false, false},
      {"a link carrying tokens", {{HOME + "app#access_token=a&refresh_token=r", false}}, true, true, true, false},
      {"a script carrying tokens", {{HOME + "app#access_token=a", false}}, false, true, true, false},
      {"a frame carrying tokens", {{HOME + "app#access_token=a", false}}, false, false, true, false},
      {"a redirect from a partner's content",
       {{"https://www.googleapis.com/r", false}, {HOME + "app#access_token=a", true}},
       false,
       true,
       true,
       false},
      {"a redirect leaving the service's Supabase project",
       {{"https://velnor.supabase.co/auth/v1/callback", false}, {HOME + "app#access_token=a", true}},
       false,
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_->opened.clear();
    LineCapture lines;
    bool cancelled = false;
    for (const auto& [address, redirect] : c.steps)
      cancelled = engine_.navigation_starting(address, c.user, redirect, c.top);
    EXPECT_EQ(cancelled, c.cancelled);
    const std::string last = c.steps.back().first;
    EXPECT_EQ(desktop_->opened, c.opened_outside ? std::vector<std::string>{last} : std::vector<std::string>{});
    // No line shows the tokens.
    EXPECT_EQ(lines.text().find("access_token=a"), std::string::npos) << lines.text();
  }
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
  EXPECT_EQ(engine_.closed, 1);
  engine_.run_pending();
  EXPECT_EQ(engine_.user_data_folders.size(), 2u);
  EXPECT_EQ(engine_.controllers, 2);
  EXPECT_EQ(engine_.navigated.back(), HOME + "app");
  // A helper's process is the engine's to restart.
  const std::size_t navigations = engine_.navigated.size();
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_EQ(engine_.navigated.size(), navigations);
}

TEST_F(WebView2ViewTest, AHungPageIsReloadedOnlyWhenTheUserSaysSo) {
  open_service_page();
  std::vector<bool> answers{false, true};
  context_.ask_reload_hung = [&answers](HWND) {
    const bool reload = answers.front();
    answers.erase(answers.begin());
    return reload;
  };
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_EQ(answers.size(), 2u);  // asked from the loop, not inside the engine's event
  pump();
  EXPECT_EQ(engine_.reloads, 0);  // the user waits
  engine_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  EXPECT_EQ(engine_.reloads, 1);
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
  view_->on_timer(RETRY_TIMER);  // the retry's WM_TIMER
  ASSERT_EQ(engine_.navigated.size(), navigations + 1);
  EXPECT_EQ(engine_.navigated.back(), HOME);
  // A load the program or the user left is no outage.
  EXPECT_TRUE(engine_.fail_load(HOME + "app", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
  EXPECT_EQ(engine_.own_pages.size(), 1u);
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
  engine_.finish_download(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  ASSERT_EQ(desktop_->notified.size(), 1u);
  EXPECT_EQ(desktop_->notified[0], "map.png is in C:\\users\\test\\Downloads.");

  // The user cancels the dialog: nothing is kept.
  save_answer_.reset();
  standin::DownloadOutcome* declined = engine_.download(HOME + "export.csv", "C:\\Downloads\\export.csv");
  pump();
  EXPECT_TRUE(declined->cancelled);
  EXPECT_TRUE(declined->completed);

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

TEST_F(WebView2ViewTest, ZoomAndReloadKeysAreTakenOthersGoOnToThePage) {
  open_service_page();
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  SetKeyboardState(keys);
  EXPECT_TRUE(engine_.key(VK_OEM_PLUS));
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.1);
  EXPECT_TRUE(engine_.key(VK_OEM_PLUS));
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.25);
  EXPECT_TRUE(engine_.key(VK_SUBTRACT));
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.1);
  EXPECT_TRUE(engine_.key('0'));
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.0);
  EXPECT_TRUE(engine_.key('R'));
  EXPECT_EQ(engine_.reloads, 1);
  EXPECT_FALSE(engine_.key('C'));  // copy is the page's
  keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_FALSE(engine_.key(VK_OEM_PLUS));  // no Ctrl: a plain key for the page
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.0);
  EXPECT_TRUE(engine_.key(VK_F5));
  EXPECT_EQ(engine_.reloads, 2);
}

// F11 is the window's, as in every desktop window that shows a page: full screen and back.
TEST_F(WebView2ViewTest, F11TakesTheWindowFullScreenAndBack) {
  NativeWindow native;
  native.label = "main";
  native.window = window_;
  builtin::WindowDirectory windows;
  windows.add(native);
  auto areas = builtin_services(windows, config::APP_CONFIG);
  context_.builtin = areas.state.get();
  open_service_page();
  auto caption = [this] { return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) != 0; };
  ASSERT_TRUE(caption());
  EXPECT_TRUE(engine_.key(VK_F11));
  EXPECT_FALSE(caption());
  EXPECT_TRUE(engine_.key(VK_F11));
  EXPECT_TRUE(caption());
  context_.builtin = nullptr;
  EXPECT_FALSE(engine_.key(VK_F11));  // no areas to keep the window's place: the page has the key
}

// Each new top document the engine begins tells the built-in areas: the event listeners of the
// document before are gone with it.
TEST_F(WebView2ViewTest, ANewDocumentDropsTheListenersOfTheOneBefore) {
  NativeWindow native;
  native.label = "main";
  native.window = window_;
  native.view = [this]() -> NativeView* { return view_.get(); };
  builtin::WindowDirectory windows;
  windows.add(native);
  auto areas = builtin_services(windows, config::APP_CONFIG);
  context_.builtin = areas.state.get();
  open_service_page();
  ASSERT_TRUE(areas.state->events.listen("tasks:changed", "main", 1));
  ASSERT_TRUE(engine_.load(HOME + "app/map"));
  EXPECT_EQ(areas.state->events.size(), 0u);
  context_.builtin = nullptr;
}

TEST_F(WebView2ViewTest, NewDocumentsReachThePageLoadHooksAndEventsReachTheTopDocumentAsData) {
  open_service_page();
  EXPECT_EQ(page_loads_,
            (std::vector<std::string>{"started https://velnor.app/app", "finished https://velnor.app/app"}));
  view_->deliver_events(R"([{"id":1,"event":"e","payload":"</script>"}])");
  EXPECT_EQ(last(engine_.posted), json::parse(R"({"events":[{"id":1,"event":"e","payload":"</script>"}]})"));
  view_->evaluate_script("1 + 1");
  EXPECT_EQ(engine_.executed, std::vector<std::string>{"1 + 1"});
  EXPECT_EQ(view_->address(), HOME + "app");
  ASSERT_TRUE(view_->toggle_devtools());
  EXPECT_EQ(engine_.devtools, 1);
}

TEST_F(WebView2ViewTest, AnEnvironmentThatCannotBeMadeIsAnError) {
  context_.create_environment = [](const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  };
  auto started = view_->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The code, and the system's words for the Win32 error it carries.
  const std::string words = "0x80070002 (" + system_error_text(ERROR_FILE_NOT_FOUND) + ")";
  EXPECT_NE(started.error().why.find(words), std::string::npos) << started.error().why;
  context_.create_environment = nullptr;
  EXPECT_FALSE(view_->start());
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

}  // namespace
}  // namespace velnor::shell::win32
