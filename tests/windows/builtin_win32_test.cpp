// The built-in command areas on Win32 against real top-level windows on a virtual desktop, every
// call sent through the bridge with the program's grant, as the main window's page sends it. The
// answers are checked against what Windows itself says of the test's windows; where the platform
// decides (folders, pixels, scale), the expected answer is the Windows fact.
//
// Under Wine some answers are Wine's, not Windows': DWM's frame bounds, the app colour setting
// (absent unless the test writes it) and the monitors' scale (96 DPI). The cases below hold on
// both.
#include <shlobj.h>

#include <cmath>
#include <map>
#include <string>

#include "builtin_win32_fixture.hpp"
#include "shell/builtin/paths.hpp"

namespace velnor::test {
namespace {

namespace paths = shell::builtin::paths;

std::string known(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) text = narrow(path);
  CoTaskMemFree(path);
  return text;
}

Json client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {{"width", client.right}, {"height", client.bottom}};
}

void set_style(HWND window, LONG_PTR add, LONG_PTR remove) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, (style | add) & ~remove);
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

TEST_F(BuiltinWin32, EveryGrantedCommandAnswers) {
  std::map<std::string, std::size_t> counts;
  for (const auto& service : harness().services) counts[service.name] = service.commands.size();
  const std::map<std::string, std::size_t> expected{{"app", 7},   {"event", 4},   {"image", 5},
                                                    {"menu", 22}, {"path", 8},    {"resources", 1},
                                                    {"tray", 11}, {"webview", 4}, {"window", 26}};
  EXPECT_EQ(counts, expected);
  EXPECT_NE(harness().bridge.page_script().find("__VELNOR_EVENTS__"), std::string::npos);

  // The bridge admits each one and finds its handler: whatever the handler makes of no arguments,
  // it is not the bridge's refusal nor its "not available". A handle one makes ([rid, kind]: a
  // tray icon, the default menu) is closed again, for the tests after this one.
  const std::size_t trays = state().trays.size(), handles = state().resources.size();
  for (const auto& service : harness().services) {
    for (const auto& [name, handler] : service.commands) {
      const std::string id = service.name + "." + name;
      auto answer = call(id);
      if (answer) {
        if (answer->is_array() && answer->size() == 2 && (*answer)[0].is_number() && (*answer)[1].is_string())
          ok("resources.close", {{"rid", (*answer)[0]}});
        continue;
      }
      EXPECT_EQ(answer.error().find("not allowed"), std::string::npos) << id << ": " << answer.error();
      EXPECT_EQ(answer.error().find("is not available"), std::string::npos) << id << ": " << answer.error();
    }
  }
  EXPECT_EQ(state().trays.size(), trays);
  EXPECT_EQ(state().resources.size(), handles);
}

// The grant: the main window's own pages, its top document or not, and no command beyond it.
TEST_F(BuiltinWin32, RefusedCallsChangeNothing) {
  add_window("second", 300, 200);
  struct Refused {
    std::string payload;
    std::string_view window;
    const char* page;
  };
  const Refused refused[] = {
      {R"({"cmd":"window.set_title","args":{"title":"Changed"}})", "main", SERVICE_PAGE},
      {R"({"cmd":"window.close","args":{}})", "main", SERVICE_PAGE},
      {R"({"cmd":"window.set_title","args":{"title":"Changed","label":"second"}})", "main", SERVICE_PAGE},
      {R"({"cmd":"window.title","args":{}})", "second", SERVICE_PAGE},          // not the granted window
      {R"({"cmd":"window.title","args":{}})", "main", "https://example.com/"},  // not the service's page
  };
  for (const auto& r : refused) {
    auto answer = send(r.payload, r.window, r.page);
    ASSERT_FALSE(answer) << r.payload;
    const std::string cmd = Json::parse(r.payload)["cmd"];
    EXPECT_EQ(answer.error(), "command " + cmd + " not allowed") << r.payload << " from " << r.window;
  }
  for (const char* label : {"main", "second"}) {
    EXPECT_TRUE(IsWindow(hwnd(label))) << label;
    EXPECT_TRUE(IsWindowVisible(hwnd(label))) << label;
    wchar_t title[64] = {};
    GetWindowTextW(hwnd(label), title, 64);
    EXPECT_EQ(narrow(title), "Velnor") << label;
  }
}

TEST_F(BuiltinWin32, WindowGeometryIsWhatWindowsSays) {
  HWND main = hwnd();
  EXPECT_EQ(ok("window.list"), Json::array({"main"}));
  // Windows' scale is the window's DPI over 96; Wine's desktop is at 96.
  const double scale = GetDpiForWindow(main) / 96.0;
  EXPECT_DOUBLE_EQ(ok("window.scale_factor").get<double>(), scale);

  // Made with a client area of 640 x 480 physical pixels.
  EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ(ok("window.inner_size"), client_size(main));
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  const Json inner = ok("window.inner_position");
  EXPECT_EQ(inner, (Json{{"x", origin.x}, {"y", origin.y}}));

  // The frame holds the client area; with a caption it is taller than it.
  const Json outer = ok("window.outer_position");
  const Json outer_size = ok("window.outer_size");
  EXPECT_LE(outer["x"].get<int>(), origin.x);
  EXPECT_LT(outer["y"].get<int>(), origin.y);
  EXPECT_GE(outer["x"].get<int>() + outer_size["width"].get<int>(), origin.x + 640);
  EXPECT_GE(outer["y"].get<int>() + outer_size["height"].get<int>(), origin.y + 480);
  EXPECT_GT(outer_size["height"].get<int>(), 480);

  // Moved and resized by Windows, the answers follow.
  RECT frame{0, 0, 500, 300};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(main));
  SetWindowPos(main, nullptr, 150, 120, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 500}, {"height", 300}}));
  origin = {0, 0};
  ClientToScreen(main, &origin);
  EXPECT_EQ(ok("window.inner_position"), (Json{{"x", origin.x}, {"y", origin.y}}));

  // Another window by its label; one that does not exist; a label that is no string.
  add_window("second", 300, 200);
  EXPECT_EQ(ok("window.list"), Json::array({"main", "second"}));
  EXPECT_EQ(ok("window.inner_size", {{"label", "second"}}), (Json{{"width", 300}, {"height", 200}}));
  EXPECT_EQ(error_of("window.title", {{"label", "nope"}}), "no window labelled \"nope\"");
  EXPECT_EQ(error_of("window.inner_size", {{"label", 7}}), "argument \"label\" must be a string");
  remove_window("second");
  EXPECT_EQ(error_of("window.inner_size", {{"label", "second"}}), "no window labelled \"second\"");
}

TEST_F(BuiltinWin32, TitleIsUtf8) {
  EXPECT_EQ(ok("window.title"), "Velnor");
  SetWindowTextW(hwnd(), L"T\u00e2ches \u2013 Velnor \U0001F5C2");
  EXPECT_EQ(ok("window.title"), "T\u00e2ches \u2013 Velnor \U0001F5C2");
  SetWindowTextW(hwnd(), L"");
  EXPECT_EQ(ok("window.title"), "");
}

// The flags of a window as made, then after Windows changes each: one window per change.
TEST_F(BuiltinWin32, WindowFlagsFollowTheWindowsStyles) {
  const std::map<std::string, bool> as_made{
      {"is_decorated", true},  {"is_resizable", true},  {"is_maximizable", true},    {"is_minimizable", true},
      {"is_closable", true},   {"is_visible", true},    {"is_enabled", true},        {"is_fullscreen", false},
      {"is_minimized", false}, {"is_maximized", false}, {"is_always_on_top", false},
  };
  for (const auto& [command, expected] : as_made) EXPECT_EQ(ok("window." + command), expected) << command;

  struct Change {
    const char* what;
    void (*apply)(HWND);
    std::map<std::string, bool> now;  // the flags that differ from as made
  };
  const Change changes[] = {
      {"no thick frame",
       [](HWND w) { set_style(w, 0, WS_THICKFRAME); },
       {{"is_resizable", false}, {"is_maximizable", false}}},
      {"no maximise box", [](HWND w) { set_style(w, 0, WS_MAXIMIZEBOX); }, {{"is_maximizable", false}}},
      {"no minimise box", [](HWND w) { set_style(w, 0, WS_MINIMIZEBOX); }, {{"is_minimizable", false}}},
      {"Close greyed",
       [](HWND w) { EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); },
       {{"is_closable", false}}},
      {"no window menu", [](HWND w) { set_style(w, 0, WS_SYSMENU); }, {{"is_closable", false}}},
      {"no caption", [](HWND w) { set_style(w, 0, WS_CAPTION); }, {{"is_decorated", false}}},
      {"disabled", [](HWND w) { EnableWindow(w, FALSE); }, {{"is_enabled", false}}},
      {"hidden", [](HWND w) { ShowWindow(w, SW_HIDE); }, {{"is_visible", false}}},
      {"topmost",
       [](HWND w) { SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
       {{"is_always_on_top", true}}},
      {"minimised", [](HWND w) { ShowWindow(w, SW_MINIMIZE); }, {{"is_minimized", true}}},
      {"maximised", [](HWND w) { ShowWindow(w, SW_MAXIMIZE); }, {{"is_maximized", true}}},
  };
  for (const auto& change : changes) {
    const std::string label = change.what;
    add_window(label, 320, 240);
    change.apply(hwnd(label));
    pump();
    for (auto [command, expected] : as_made) {
      if (auto it = change.now.find(command); it != change.now.end()) expected = it->second;
      EXPECT_EQ(ok("window." + command, {{"label", label}}), expected) << change.what << ": " << command;
    }
    remove_window(label);
  }
}

// Fullscreen as Windows has it: a window with no caption over the whole of its monitor.
TEST_F(BuiltinWin32, FullscreenIsACaptionlessWindowOverItsMonitor) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT screen = monitor.rcMonitor;
  add_window("cover", 100, 100, SERVICE_PAGE, WS_POPUP);
  SetWindowPos(hwnd("cover"), nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  EXPECT_EQ(ok("window.is_fullscreen", {{"label", "cover"}}), true);
  EXPECT_EQ(ok("window.is_decorated", {{"label", "cover"}}), false);
  SetWindowPos(hwnd("cover"), nullptr, screen.left, screen.top, 200, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  EXPECT_EQ(ok("window.is_fullscreen", {{"label", "cover"}}), false);
  // A captioned window as large as the monitor is maximised, not fullscreen.
  ShowWindow(hwnd(), SW_MAXIMIZE);
  pump();
  EXPECT_EQ(ok("window.is_fullscreen"), false);
}

TEST_F(BuiltinWin32, TitleBarTogglesMaximisedOnlyWhereItCan) {
  EXPECT_EQ(ok("window.title_bar_toggle_maximize"), nullptr);
  pump();
  EXPECT_TRUE(IsZoomed(hwnd()));
  EXPECT_EQ(ok("window.is_maximized"), true);
  EXPECT_EQ(ok("window.title_bar_toggle_maximize"), nullptr);
  pump();
  EXPECT_FALSE(IsZoomed(hwnd()));
  EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 640}, {"height", 480}}));  // back to its size

  add_window("fixed", 320, 240, SERVICE_PAGE, WS_OVERLAPPEDWINDOW & ~WS_THICKFRAME);
  EXPECT_EQ(ok("window.title_bar_toggle_maximize", {{"label", "fixed"}}), nullptr);
  pump();
  EXPECT_FALSE(IsZoomed(hwnd("fixed")));
}

TEST_F(BuiltinWin32, FocusIsTheForegroundWindow) {
  add_window("second", 300, 200);
  SetForegroundWindow(hwnd("second"));
  pump();
  if (GetForegroundWindow() != hwnd("second")) GTEST_SKIP() << "the desktop did not bring the window forward";
  EXPECT_EQ(ok("window.is_focused", {{"label", "second"}}), true);
  EXPECT_EQ(ok("window.is_focused"), false);
}

// Windows' app colour setting: dark where apps are set not to use the light theme.
TEST_F(BuiltinWin32, ThemeIsTheAppColourSetting) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const wchar_t* name = L"AppsUseLightTheme";
  DWORD before = 0, bytes = sizeof before;
  const bool was_set =
      RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &before, &bytes) == ERROR_SUCCESS;
  auto set = [&](DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
  };
  set(0);
  EXPECT_EQ(ok("window.theme"), "dark");
  set(1);
  EXPECT_EQ(ok("window.theme"), "light");
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
  EXPECT_EQ(ok("window.theme"), "light");  // never set: Windows shows apps light
  if (was_set) set(before);
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
}

TEST_F(BuiltinWin32, Monitors) {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
  const Json all = ok("window.available_monitors");
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), monitors.size());
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitors[i], &info));
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    const Json& one = all[i];
    EXPECT_EQ(one["name"], narrow(info.szDevice));
    EXPECT_EQ(one["position"], (Json{{"x", m.left}, {"y", m.top}}));
    EXPECT_EQ(one["size"], (Json{{"width", m.right - m.left}, {"height", m.bottom - m.top}}));
    EXPECT_EQ(one["workArea"], (Json{{"position", {{"x", w.left}, {"y", w.top}}},
                                     {"size", {{"width", w.right - w.left}, {"height", w.bottom - w.top}}}}));
    ASSERT_TRUE(one["scaleFactor"].is_number());
    EXPECT_GE(one["scaleFactor"].get<double>(), 1.0);
  }
  // The virtual desktop is one screen of 1280 x 1024 (tests/windows/with_desktop.sh).
  const Json primary = ok("window.primary_monitor");
  EXPECT_EQ(primary["position"], (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(primary["size"], (Json{{"width", 1280}, {"height", 1024}}));
  EXPECT_EQ(ok("window.current_monitor"), primary);
  EXPECT_EQ(ok("window.monitor_from_point", {{"x", 1}, {"y", 1.5}}), primary);
  EXPECT_EQ(ok("window.monitor_from_point", {{"x", 1279}, {"y", 1023}}), primary);

  // Where no monitor is, there is none; arguments of the wrong kind are refused.
  for (const Json& nowhere : {Json{{"x", -100000}, {"y", 5}}, Json{{"x", 1280}, {"y", 5}}, Json{{"x", 1e300}, {"y", 0}},
                              Json{{"x", -1e300}, {"y", -1e300}}}) {
    EXPECT_EQ(ok("window.monitor_from_point", nowhere), nullptr) << nowhere;
  }
  EXPECT_EQ(error_of("window.monitor_from_point", {{"x", "1"}, {"y", 5}}), "argument \"x\" must be a number");
  EXPECT_EQ(error_of("window.monitor_from_point", {{"x", 1}}), "missing argument \"y\"");
}

TEST_F(BuiltinWin32, CursorPositionIsOnTheScreenInPhysicalPixels) {
  ASSERT_TRUE(SetCursorPos(200, 150));
  pump();
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(ok("window.cursor_position"), (Json{{"x", at.x}, {"y", at.y}}));
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 150);
}

// Arguments that are not an object never reach a handler.
TEST_F(BuiltinWin32, ArgumentsMustBeAnObject) {
  for (const char* command : {"window.monitor_from_point", "window.title", "event.emit_to", "menu.new",
                              "tray.set_title", "webview.size", "path.join"}) {
    for (const char* args : {"[1,2]", "\"main\"", "null", "3"}) {
      const std::string payload = std::string(R"({"cmd":")") + command + R"(","args":)" + args + "}";
      auto answer = send(payload);
      ASSERT_FALSE(answer) << payload;
      EXPECT_EQ(answer.error(), "malformed command call: args must be an object") << payload;
    }
  }
}

TEST_F(BuiltinWin32, WebViewQueries) {
  add_window("bare", 200, 100, SERVICE_PAGE, WS_OVERLAPPEDWINDOW, /*with_view=*/false);
  EXPECT_EQ(ok("webview.list"), Json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640}, {"height", 480}}));
  // Below a strip the window keeps for itself, the view reports where it sits.
  view().place = RECT{0, 40, 640, 480};
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 40}}));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640}, {"height", 440}}));
  view().place = RECT{10, 10, 5, 5};  // collapsed: never a negative size
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 0}, {"height", 0}}));

  EXPECT_EQ(ok("webview.toggle_devtools"), true);
  EXPECT_TRUE(view().devtools_open);
  EXPECT_EQ(ok("webview.toggle_devtools"), false);
  EXPECT_FALSE(view().devtools_open);

  EXPECT_EQ(error_of("webview.size", {{"label", "nope"}}), "no web view labelled \"nope\"");
  EXPECT_EQ(error_of("webview.toggle_devtools", {{"label", "bare"}}), "no web view labelled \"bare\"");
  // The window area still reaches a window without a web view.
  EXPECT_EQ(ok("window.inner_size", {{"label", "bare"}}), (Json{{"width", 200}, {"height", 100}}));
}

// The folders are the shell's known folders, as fully qualified Windows paths; the program's own
// go below them under its identifier.
TEST_F(BuiltinWin32, PathsAreWindowsFolders) {
  const std::string id(config::APP_CONFIG.identity.identifier);
  const std::string roaming = known(FOLDERID_RoamingAppData), local = known(FOLDERID_LocalAppData);
  const std::string home = known(FOLDERID_Profile);
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(local.empty());
  struct Folder {
    const char* name;
    std::string path;
  };
  const Folder folders[] = {
      {"audio", known(FOLDERID_Music)},
      {"cache", local},
      {"config", roaming},
      {"data", roaming},
      {"localData", local},
      {"document", known(FOLDERID_Documents)},
      {"download", known(FOLDERID_Downloads)},
      {"picture", known(FOLDERID_Pictures)},
      {"public", known(FOLDERID_Public)},
      {"video", known(FOLDERID_Videos)},
      {"appConfig", roaming + "\\" + id},
      {"appData", roaming + "\\" + id},
      {"appLocalData", local + "\\" + id},
      {"appCache", local + "\\" + id},
      {"appLog", local + "\\" + id + "\\logs"},
      {"desktop", known(FOLDERID_Desktop)},
      {"font", known(FOLDERID_Fonts)},
      {"home", home},
      {"template", known(FOLDERID_Templates)},
  };
  for (const auto& f : folders) {
    ASSERT_FALSE(f.path.empty()) << f.name << ": the test could not read the known folder";
    const Json got = ok("path.resolve_directory", {{"directory", f.name}});
    EXPECT_EQ(got, f.path) << f.name;
    ASSERT_TRUE(got.is_string()) << f.name;
    EXPECT_TRUE(paths::is_fully_qualified(got.get<std::string>(), paths::Style::windows)) << f.name << " " << got;
    EXPECT_EQ(got.get<std::string>().find('/'), std::string::npos) << f.name << " " << got;
  }
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", 14}}), roaming + "\\" + id);  // appData by number
  const char* profile = std::getenv("USERPROFILE");
  if (profile) {
    EXPECT_EQ(home, profile);
  }

  // The program's folder, and the temporary folder without its trailing separator.
  wchar_t file[MAX_PATH];
  GetModuleFileNameW(nullptr, file, MAX_PATH);
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "resource"}}),
            paths::dirname(narrow(file), paths::Style::windows));
  wchar_t temp[MAX_PATH + 1];
  std::string temp_dir = narrow(std::wstring_view(temp, GetTempPathW(MAX_PATH + 1, temp)));
  ASSERT_EQ(temp_dir.back(), '\\');
  temp_dir.pop_back();
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "temp"}}), temp_dir);

  // Windows has neither a session's runtime folder nor a folder of the user's executables.
  EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "runtime"}}),
            "Windows has no runtime folder for the session");
  EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "executable"}}),
            "Windows has no folder for the user's executables");
  EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "nowhere"}}), "unknown base directory \"nowhere\"");

  // Below a folder, with either separator; never out of it, nor onto a root of another.
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appLog"}, {"path", "a/../b.log"}}),
            local + "\\" + id + "\\logs\\b.log");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}, {"path", "a\\b/c"}}),
            roaming + "\\" + id + "\\a\\b\\c");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}, {"path", "a\\.."}}), roaming + "\\" + id);
  for (const char* outside : {"..\\x", "a/../../x", "C:\\Windows", "\\Windows", "C:x", "\\\\server\\share\\x", "/x"}) {
    EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "appData"}, {"path", outside}}),
              "\"path\" must stay inside the directory")
        << outside;
  }
}

TEST_F(BuiltinWin32, PathArithmeticIsWindows) {
  wchar_t cwd[MAX_PATH];
  const std::string current = narrow(std::wstring_view(cwd, GetCurrentDirectoryW(MAX_PATH, cwd)));
  const std::string home = known(FOLDERID_Profile);
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  const Case cases[] = {
      {"path.join", {{"paths", {"C:\\a", "b/c", ".."}}}, "C:\\a\\b"},
      {"path.join", {{"paths", {"a", "", "b"}}}, "a\\b"},
      {"path.normalize", {{"path", "C:/a//b/./c/.."}}, "C:\\a\\b"},
      {"path.normalize", {{"path", "\\\\server\\share\\..\\x"}}, "\\\\server\\share\\x"},
      {"path.resolve", {{"paths", {"x", "y"}}, {"directory", "home"}}, home + "\\x\\y"},
      {"path.resolve", {{"paths", {"x", "D:\\y", "z"}}}, "D:\\y\\z"},
      {"path.resolve", {{"paths", {"x"}}}, paths::join({current, "x"}, paths::Style::windows)},
      {"path.dirname", {{"path", "C:\\a\\b"}}, "C:\\a"},
      {"path.dirname", {{"path", "C:\\a"}}, "C:\\"},
      {"path.basename", {{"path", "C:\\a\\b.txt"}, {"ext", "txt"}}, "b"},
      {"path.basename", {{"path", "C:/a/b.txt/"}}, "b.txt"},
      {"path.extname", {{"path", "C:\\a.b\\c.tar.gz"}}, "gz"},
      {"path.is_absolute", {{"path", "C:\\a"}}, true},
      {"path.is_absolute", {{"path", "\\\\server\\share\\x"}}, true},
      {"path.is_absolute", {{"path", "C:a"}}, false},
      {"path.is_absolute", {{"path", "a\\b"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.command, c.args), c.expected) << c.command << " " << c.args;
  EXPECT_FALSE(call("path.join", {{"paths", "C:\\a"}}));
  EXPECT_FALSE(call("path.basename", {{"path", 3}}));
}

TEST_F(BuiltinWin32, EventsReachListenersOfTheirTarget) {
  Json id = ok("event.listen", {{"event", "tasks:changed"}, {"handler", 3}});
  ASSERT_TRUE(id.is_number());
  EXPECT_EQ(ok("event.emit", {{"event", "tasks:changed"}, {"payload", {{"n", "</script>\u2028"}}}}), nullptr);
  ASSERT_EQ(view().delivered.size(), 1u);
  const std::string& script = view().delivered[0];
  EXPECT_NE(script.find("\"handler\":3"), std::string::npos) << script;
  EXPECT_NE(script.find("\\u2028"), std::string::npos) << script;  // escaped, never raw

  view().delivered.clear();
  ok("event.emit_to", {{"target", "elsewhere"}, {"event", "tasks:changed"}});
  EXPECT_TRUE(view().delivered.empty());
  ok("event.emit_to", {{"target", {{"label", "main"}}}, {"event", "tasks:changed"}});
  EXPECT_EQ(view().delivered.size(), 1u);

  EXPECT_FALSE(call("event.listen", {{"event", "bad name"}, {"handler", 1}}));
  EXPECT_FALSE(call("event.emit", {{"event", "x');alert(1)//"}}));

  EXPECT_EQ(ok("event.unlisten", {{"event", "tasks:changed"}, {"id", id}}), nullptr);
  view().delivered.clear();
  ok("event.emit", {{"event", "tasks:changed"}});
  EXPECT_TRUE(view().delivered.empty());
}

// A listener whose view has since gone to another site (a sign-in partner the allow-list admits)
// gets nothing; a new document of the service's drops the old one's listeners.
TEST_F(BuiltinWin32, EventsGoOnlyIntoPagesOfTheService) {
  ASSERT_TRUE(ok("event.listen", {{"event", "tasks:changed"}, {"handler", 1}}).is_number());
  view().page = "https://accounts.google.com/signin";
  ok("event.emit", {{"event", "tasks:changed"}, {"payload", "secret"}});
  ok("event.emit_to", {{"target", "main"}, {"event", "tasks:changed"}, {"payload", "secret"}});
  EXPECT_TRUE(view().delivered.empty());

  view().page = SERVICE_PAGE;
  ok("event.emit", {{"event", "tasks:changed"}});
  EXPECT_EQ(view().delivered.size(), 1u);
  state().events.forget_webview("main");  // what the backend does at the view's next document
  view().delivered.clear();
  ok("event.emit", {{"event", "tasks:changed"}});
  EXPECT_TRUE(view().delivered.empty());
}

TEST_F(BuiltinWin32, AppInformationIsTheConfiguration) {
  const auto& identity = config::APP_CONFIG.identity;
  EXPECT_EQ(ok("app.name"), Json(identity.product_name));
  EXPECT_EQ(ok("app.version"), Json(identity.version));
  EXPECT_EQ(ok("app.identifier"), Json(identity.identifier));
  EXPECT_EQ(ok("app.name"), "Velnor");
  EXPECT_EQ(ok("app.identifier"), "com.velnor.app");
  EXPECT_TRUE(ok("app.shell_version").is_string());
  // A subscription to application-level events is answered, though Windows raises none.
  const Json id = ok("app.register_listener", {{"event", "back-button"}, {"handler", 1}});
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_EQ(ok("app.remove_listener", {{"event", "back-button"}, {"id", id}}), nullptr);
}

}  // namespace
}  // namespace velnor::test
