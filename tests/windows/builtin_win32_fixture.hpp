// The built-in command areas on Win32, as the program's pages reach them: real top-level windows
// made here and put in the window directory as the backend puts its own, the real areas from
// builtin_services(), and every call sent as a page's call primitive sends it, through the
// portable bridge with the real grant. What is checked is Windows' part: that its answers become
// the areas' neutral values and their requests its calls; the areas' own rules are tested once
// (tests/unit/builtin_areas_test.cpp). Shared by every test file of builtin_win32_test; each
// TEST_F(BuiltinWin32, ...) starts with one window, `main`, showing the service's page.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/wide_text.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "shell/bridge.hpp"
#include "shell/win32/builtin/builtin.hpp"
#include "url/url.hpp"

namespace velnor::test {

namespace win32 = velnor::shell::win32;
using shell::CommandResult;
using shell::Json;

inline constexpr const char* SERVICE_PAGE = "https://velnor.app/";

// A window's web view as the areas see it: it records what it is handed and sits where it is told.
class TestView final : public win32::NativeView, public shell::WebView {
 public:
  TestView(std::string label, std::string page, RECT bounds)
      : page(std::move(page)), place(bounds), label_(std::move(label)) {}

  shell::WebView& shell_view() override { return *this; }
  RECT bounds() const override { return place; }
  Expected<bool> toggle_devtools() override {
    devtools_open = !devtools_open;
    return devtools_open;
  }
  void edit(shell::builtin::Predefined command) override { edits.push_back(command); }

  std::string_view label() const override { return label_; }
  void evaluate_script(std::string_view script) override { scripts.emplace_back(script); }
  std::string address() const override { return page; }
  void deliver_events(std::string_view deliveries) override { delivered.emplace_back(deliveries); }
  void navigate(const url::Url& target) override { navigations.emplace_back(target.href()); }
  void bring_forward() override { ++brought_forward; }

  std::string page;  // the document it shows
  RECT place;        // its bounds in the window's client area
  bool devtools_open = false;
  std::vector<std::string> delivered;  // each deliver_events() text
  std::vector<shell::builtin::Predefined> edits;
  std::vector<std::string> scripts;
  std::vector<std::string> navigations;
  int brought_forward = 0;

 private:
  std::string label_;
};

struct TestWindow {
  win32::NativeWindow native;
  std::unique_ptr<TestView> view;
};

// The windows the tests made, and the directory the areas see them in.
struct TestWindows {
  shell::builtin::WindowDirectory directory;
  std::vector<std::unique_ptr<TestWindow>> windows;
};

class NoLoop final : public shell::detail::AppCore {
 public:
  bool post(std::function<void()>) override { return false; }
  shell::WebView* webview(std::string_view) override { return nullptr; }
};

inline constexpr const wchar_t* TEST_WINDOW_CLASS = L"VelnorBuiltinTestWindow";

// Made once for the whole program: the areas keep their state (handles, menus, trays) between
// tests, as they do for the program's life.
struct Harness {
  Harness()
      : table(config::resolve_grant()),
        areas(win32::builtin_services(directory.directory, config::APP_CONFIG)),
        services(areas.services),
        bridge(table, config::APP_CONFIG.frontend_location, areas.services,
               shell::AppHandle(std::make_shared<NoLoop>())) {}
  TestWindows directory;
  config::PermissionTable table;
  win32::BuiltinAreas areas;
  std::vector<shell::HostService> services;  // what the bridge was given, to count
  shell::Bridge bridge;
};

// A window procedure as the backend's: menu bar and accelerator choices go to the menu area.
inline LRESULT CALLBACK test_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

inline Harness& harness() {
  // The program is per-monitor aware through its manifest; the test program says so itself,
  // before its first window.
  static const bool aware = SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != 0;
  (void)aware;
  static const ATOM registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = test_window_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = TEST_WINDOW_CLASS;
    return RegisterClassExW(&cls);
  }();
  (void)registered;
  static Harness* made = new Harness();  // lives to the end: the areas hold windows' state
  return *made;
}

inline LRESULT CALLBACK test_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // HIWORD 0: a menu item; 1: an accelerator.
  if (msg == WM_COMMAND && lp == 0 && HIWORD(wp) <= 1) {
    if (win32::builtin::on_menu_command(*harness().areas.state, hwnd, LOWORD(wp))) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Runs what is waiting in this thread's queue, as the backend's loop does (accelerators first).
inline void pump() {
  MSG msg;
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top) {
      HACCEL table = win32::builtin::menu_accelerators(*harness().areas.state, top);
      if (table && TranslateAcceleratorW(top, table, &msg)) continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class BuiltinWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    harness();
    add_window("main", 640, 480);
  }

  void TearDown() override {
    auto& h = harness();
    for (auto& w : h.directory.windows) {
      h.directory.directory.remove(w->native.label);  // as the backend does when a window goes
      DestroyWindow(w->native.window);
    }
    h.directory.windows.clear();
    pump();
  }

  static win32::builtin::State& state() { return *harness().areas.state; }
  static TestWindows& windows() { return harness().directory; }
  static TestWindow* window(std::string_view label) {
    for (auto& w : windows().windows) {
      if (w->native.label == label) return w.get();
    }
    return nullptr;
  }
  static HWND hwnd(std::string_view label = "main") { return window(label)->native.window; }
  static TestView& view(std::string_view label = "main") { return *window(label)->view; }

  // A shown top-level window whose client area is `width` x `height` physical pixels, at (x, y);
  // its web view fills the client area and shows `page`. With `with_view` false it has none.
  static TestWindow* add_window(std::string label, int width, int height, std::string page = SERVICE_PAGE,
                                DWORD style = WS_OVERLAPPEDWINDOW, bool with_view = true, int x = 80, int y = 60) {
    const UINT dpi = GetDpiForSystem();
    RECT frame{0, 0, width, height};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    HWND hwnd = CreateWindowExW(0, TEST_WINDOW_CLASS, L"Velnor", style, x, y, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr) << "CreateWindowExW: " << GetLastError();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    auto made = std::make_unique<TestWindow>();
    made->native.label = label;
    made->native.window = hwnd;
    if (with_view) {
      made->view = std::make_unique<TestView>(label, std::move(page), RECT{0, 0, width, height});
      made->native.view = [view = made->view.get()]() -> win32::NativeView* { return view; };
    }
    windows().directory.add(made->native);
    windows().windows.push_back(std::move(made));
    pump();
    return windows().windows.back().get();
  }

  static void remove_window(std::string_view label) {
    auto& all = windows().windows;
    for (auto it = all.begin(); it != all.end(); ++it) {
      if ((*it)->native.label != label) continue;
      windows().directory.remove(label);
      DestroyWindow((*it)->native.window);
      all.erase(it);
      pump();
      return;
    }
  }

  // The bridge's answer to `payload`, sent by the top document of `window`'s web view at `page`.
  static CommandResult send(const std::string& payload, std::string_view window = "main",
                            const char* page = SERVICE_PAGE) {
    auto address = url::Url::parse(page);
    if (!address) return fail(std::string("test page does not parse: ") + page);
    shell::Caller caller{window, window, *address};
    caller.top_frame = true;
    auto answer = harness().bridge.handle(payload, caller).settle();
    pump();
    return answer;
  }

  // Calls "<area>.<command>" as the page in `window` would.
  static CommandResult call(std::string_view id, const Json& args = Json::object(), std::string_view window = "main") {
    return send(Json{{"cmd", id}, {"args", args}}.dump(), window);
  }

  static Json ok(std::string_view id, const Json& args = Json::object()) {
    auto result = call(id, args);
    EXPECT_TRUE(result) << id << " " << args.dump() << ": " << (result ? "" : result.error());
    return result ? *result : Json();
  }

  // The error a call gets; "" (and a test failure) when it succeeds.
  static std::string error_of(std::string_view id, const Json& args = Json::object(),
                              std::string_view window = "main") {
    auto result = call(id, args, window);
    EXPECT_FALSE(result) << id << " " << args.dump() << " answered " << (result ? result->dump() : "");
    return result ? "" : result.error();
  }
};

}  // namespace velnor::test
