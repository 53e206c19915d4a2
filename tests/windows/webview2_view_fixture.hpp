// The WebView2 view's test fixture: a real Win32 window under Wine, the stand-in engine
// (webview2_standin.hpp), the real shell with a probe service, a loop whose timers the test fires,
// a desktop that records what left the program and dialogs that answer as the test says.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "navigation/allow_list.hpp"
#include "shell/shell.hpp"
#include "shell/win32/loop_win32.hpp"
#include "shell/win32/network_win32.hpp"
#include "shell/win32/view_window_win32.hpp"
#include "shell/win32/webview2_view.hpp"
#include "shell/win32/window_frame_win32.hpp"
#include "velnor/build_settings.hpp"
#include "webview2_standin.hpp"

namespace velnor::shell::win32 {
namespace {

using nlohmann::json;

const std::string HOME(config::APP_CONFIG.frontend_location);  // "https://velnor.app/"
const std::string HOME_ORIGIN = HOME.substr(0, HOME.size() - 1);
const std::string PROJECT = "https://" + std::string(build::SUPABASE_PROJECT_HOST);
const std::string USER_CONTENT = "https://storage." + std::string(build::GOOGLE_API_DOMAIN);
const std::string TOKENS = HOME + "app#access_token=t&refresh_token=r";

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

// The program's loop for its tasks (the loop window's messages), with timers the test fires.
class TestLoop final : public Loop {
 public:
  TestLoop() { (void)real.open(); }
  bool post(std::function<void()> task) override { return real.post(std::move(task)); }
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    timers[++next] = {delay, std::move(fire)};
    return next;
  }
  void stop_timer(TimerId id) override { timers.erase(id); }
  // The loop's clock, moved on by `skipped` where a test lets time pass.
  Clock::time_point now() const override { return Clock::now() + skipped; }
  Clock::duration skipped{};
  // Fires the timer due first, as if its time had come.
  bool fire_next() {
    if (timers.empty()) return false;
    auto first = std::min_element(timers.begin(), timers.end(),
                                  [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    auto fire = std::move(first->second.second);
    timers.erase(first);
    fire();
    return true;
  }
  Win32Loop real;
  std::map<TimerId, std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  TimerId next = 0;
};

class TestPlatform final : public Platform {
 public:
  explicit TestPlatform(Loop& loop) : loop_(loop) {}
  Loop& loop() override { return loop_; }
  Expected<void> open_window(const config::WindowConfig&, Shell&) override { return fail("not here"); }
  void run_loop() override {}
  void quit_loop() override {}

 private:
  Loop& loop_;
};

// A page call as the relay posts it.
inline std::string call_message(int id, const std::string& cmd, const std::string& origin) {
  const json payload{{"id", id}, {"cmd", cmd}, {"args", json::object()}};
  return json{{"call", id}, {"origin", origin}, {"payload", payload.dump()}}.dump();
}
inline std::string started_message(const std::string& origin) {
  return json{{"started", true}, {"origin", origin}}.dump();
}

class WebView2ViewTest : public ::testing::Test {
 protected:
  WebView2ViewTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    window_ = CreateWindowExW(0, L"STATIC", L"Velnor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 800, 600, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    config::PermissionTable table;
    table.allowed_commands["probe.echo"] = {"main"};
    table.allowed_commands["probe.slow"] = {"main"};
    HostService probe{"probe", "window.__probe = true;", {}};
    // Says who the bridge was told is calling.
    probe.commands["echo"] = [](const Invocation& inv) -> Answer {
      return Json{{"page", std::string(inv.caller.page.href())}, {"top", inv.caller.top_frame}};
    };
    // Answers from a worker; its last step, on the loop, is counted just before the answer goes out.
    probe.commands["slow"] = [finished = finished_](const Invocation&) -> Answer {
      return OffLoop{[finished] {
        return LoopStep([finished] {
          ++*finished;
          return CommandResult(Json("done"));
        });
      }};
    };
    std::vector<Extension> extensions{Extension{
        .name = "navigation",
        .on_navigation = [](WebView&, const Navigation& n) { return navigation::is_navigation_allowed(n.target); },
        .on_page_load =
            [this](WebView&, const PageLoadEvent& e) {
              page_loads_.push_back(std::string(e.phase == LoadPhase::started ? "started " : "finished ") +
                                    std::string(e.url.href()));
            }}};
    AppSpec spec{Context{.config = &config::APP_CONFIG, .permissions = table, .default_icon = {}, .larger_icons = {}},
                 std::move(extensions),
                 {probe},
                 {},
                 desktop_};
    shell_ = std::make_unique<Shell>(std::move(spec), platform_, std::vector<HostService>{});
    setup_.scripts = shell_->page_scripts();
    setup_.create_environment = engine_.factory();
    setup_.user_data_folder = L"C:\\users\\test\\AppData\\Local\\Velnor\\WebView2";
    setup_.on_failed = [this](const ViewFailure& failure) {
      failures_.push_back(failure.why);
      failed_.push_back(failure);
    };
    setup_.loop = &loop_;
    setup_.ask_restart = [this] {
      ++restart_offers_;
      return restart_answer_;
    };
    shell_->window_opened("main");
    make_view(nullptr);
  }
  ~WebView2ViewTest() override {
    drop_view();
    DestroyWindow(window_);
  }

  void make_view(builtin::State* areas) {
    drop_view();
    setup_.builtin = areas;
    view_ = std::make_unique<WebView2View>(window_, setup_);
    Dialogs dialogs{.save_path =
                        [this](HWND, const std::wstring& name) {
                          asked_names_.push_back(narrow(name));
                          return save_answer_;
                        },
                    .wait_or_reload =
                        [this](HWND, const std::wstring&, const std::function<bool()>&) {
                          ++hang_questions_;
                          if (auto meanwhile = std::exchange(while_hang_asked_, nullptr)) meanwhile();
                          const bool reload = !hang_answers_.empty() && hang_answers_.front();
                          if (!hang_answers_.empty()) hang_answers_.erase(hang_answers_.begin());
                          return reload;
                        },
                    .failure = [this](HWND, const std::wstring& text) { failures_shown_.push_back(narrow(text)); },
                    .about = [this](HWND owner, const About& about) { abouts_.emplace_back(owner, about); }};
    side_ = std::make_unique<Win32ViewWindow>(window_, loop_, areas, dialogs, [this] { view_->focus(); });
    controller_ = &shell_->add_view(config::APP_CONFIG.window, *view_, *side_, WEBVIEW2_TRAITS);
    view_->attach(*controller_);
    controller_->start();
  }
  void drop_view() {
    if (!view_) return;
    view_->detach();
    shell_->remove_view("main");
    view_.reset();  // the engine outlives the view, which closes its controller as it goes
    side_.reset();
  }

  // The view made, its first page asked for and loaded as the service's own.
  void open_service_page(const std::string& address = HOME + "app") {
    ASSERT_TRUE(view_->start());
    engine_.run_pending();
    ASSERT_TRUE(view_->ready());
    ASSERT_TRUE(engine_.load(address));
    engine_.message(address, started_message(HOME_ORIGIN));
  }

  // The window in a directory of its own, with the built-in areas over it (which keep its place
  // while it is full screen); the view made again with them.
  struct WindowAreas {
    NativeWindow native;
    builtin::WindowDirectory windows;
    BuiltinAreas areas;
  };
  std::unique_ptr<WindowAreas> view_with_areas() {
    auto made = std::make_unique<WindowAreas>();
    made->native.label = "main";
    made->native.window = window_;
    made->windows.add(made->native);
    made->areas = builtin_services(made->windows, config::APP_CONFIG);
    make_view(made->areas.state.get());
    return made;
  }
  bool caption() const { return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) != 0; }

  void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  static json last(const std::vector<std::string>& posted) {
    return posted.empty() ? json() : json::parse(posted.back());
  }

  HWND window_ = nullptr;
  TestLoop loop_;
  TestPlatform platform_{loop_};
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  std::shared_ptr<int> finished_ = std::make_shared<int>(0);
  std::vector<std::string> page_loads_, asked_names_, failures_, failures_shown_;
  std::vector<bool> hang_answers_;
  std::vector<std::pair<HWND, About>> abouts_;
  int hang_questions_ = 0;                  // the hung page's questions shown
  std::function<void()> while_hang_asked_;  // what happens while the next one is open
  std::vector<ViewFailure> failed_;
  int restart_offers_ = 0;
  bool restart_answer_ = false;
  std::optional<std::wstring> save_answer_;
  std::unique_ptr<Shell> shell_;
  standin::Engine engine_;  // outlives the view, which closes its controller as it goes
  ViewSetup setup_;
  std::unique_ptr<WebView2View> view_;
  std::unique_ptr<Win32ViewWindow> side_;
  ViewController* controller_ = nullptr;
};
}  // namespace
}  // namespace velnor::shell::win32
