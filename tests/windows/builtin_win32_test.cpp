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

  // Another window by its label.
  add_window("second", 300, 200);
  EXPECT_EQ(ok("window.list"), Json::array({"main", "second"}));
  EXPECT_EQ(ok("window.inner_size", {{"label", "second"}}), (Json{{"width", 300}, {"height", 200}}));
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

TEST_F(BuiltinWin32, TitleBarTogglesMaximised) {
  EXPECT_EQ(ok("window.title_bar_toggle_maximize"), nullptr);
  pump();
  EXPECT_TRUE(IsZoomed(hwnd()));
  EXPECT_EQ(ok("window.is_maximized"), true);
  EXPECT_EQ(ok("window.title_bar_toggle_maximize"), nullptr);
  pump();
  EXPECT_FALSE(IsZoomed(hwnd()));
  EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 640}, {"height", 480}}));  // back to its size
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
  EXPECT_EQ(ok("window.monitor_from_point", {{"x", 1279}, {"y", 1023}}), primary);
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

TEST_F(BuiltinWin32, WebViewQueries) {
  add_window("bare", 200, 100, SERVICE_PAGE, WS_OVERLAPPEDWINDOW, /*with_view=*/false);
  EXPECT_EQ(ok("webview.list"), Json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640}, {"height", 480}}));
  // Below a strip the window keeps for itself, the view reports where it sits.
  view().place = RECT{0, 40, 640, 480};
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 40}}));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640}, {"height", 440}}));

  EXPECT_EQ(ok("webview.toggle_devtools"), true);
  EXPECT_TRUE(view().devtools_open);
  EXPECT_EQ(ok("webview.toggle_devtools"), false);
  EXPECT_FALSE(view().devtools_open);
  EXPECT_EQ(error_of("webview.toggle_devtools", {{"label", "bare"}}), "no web view labelled \"bare\"");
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

  // Below a folder, with either separator.
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appLog"}, {"path", "a/../b.log"}}),
            local + "\\" + id + "\\logs\\b.log");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}, {"path", "a\\b/c"}}),
            roaming + "\\" + id + "\\a\\b\\c");
  // Paths in Windows' form: a drive's root is no path below a folder, and the working folder is
  // Windows' own.
  EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "appData"}, {"path", "C:\\Windows"}}),
            "\"path\" must stay inside the directory");
  wchar_t cwd[MAX_PATH];
  const std::string current = narrow(std::wstring_view(cwd, GetCurrentDirectoryW(MAX_PATH, cwd)));
  EXPECT_EQ(ok("path.resolve", {{"paths", {"x"}}}), paths::join({current, "x"}, paths::Style::windows));
}

}  // namespace
}  // namespace velnor::test
