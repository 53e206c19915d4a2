// The window area's queries on Win32: geometry, state flags, title, theme, monitors and the
// cursor. The process is per-monitor DPI aware (its manifest), so every position and size Windows
// gives it is in physical pixels already, the same units as the page's CSS pixels times
// devicePixelRatio at zoom 1; the scale factor is reported on its own. The one action, toggling
// maximised, is what a double click on a page-drawn title bar asks for.
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cmath>
#include <limits>

#include "base/wide_text.hpp"
#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {

namespace {

constexpr double BASE_DPI = 96.0;

Json point(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }
Json size(LONG width, LONG height) { return {{"width", width}, {"height", height}}; }
Json size_of(const RECT& r) { return size(r.right - r.left, r.bottom - r.top); }

Unexpected<std::string> failed(const char* what) {
  return fail(std::string(what) + ": " + system_error_text(GetLastError()));
}

LONG_PTR style_of(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }
bool has_style(HWND window, LONG_PTR bits) { return (style_of(window) & bits) == bits; }

// The frame as the user sees it. DWM draws an invisible resize border around a window, which
// GetWindowRect counts; the extended frame bounds leave it out. Where DWM does not answer (no
// composition), the window's rectangle is the frame.
Expected<RECT> frame_of(HWND window) {
  RECT frame{};
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) return frame;
  if (!GetWindowRect(window, &frame)) return failed("cannot read the window's frame");
  return frame;
}

bool resizable(HWND window) { return has_style(window, WS_THICKFRAME); }
// A window that cannot be resized cannot be maximised either.
bool maximizable(HWND window) { return resizable(window) && has_style(window, WS_MAXIMIZEBOX); }

// Fullscreen on Windows is a window without a caption covering its whole monitor.
bool fullscreen(HWND window) {
  if (has_style(window, WS_CAPTION) || IsIconic(window)) return false;
  RECT rect{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(window, &rect) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return false;
  }
  const RECT& screen = monitor.rcMonitor;
  return rect.left <= screen.left && rect.top <= screen.top && rect.right >= screen.right &&
         rect.bottom >= screen.bottom;
}

// Closable when it shows a close button that works: a window menu whose Close is not greyed, on
// a class that does not switch Close off.
bool closable(HWND window) {
  if (!has_style(window, WS_SYSMENU)) return false;
  if (GetClassLongPtrW(window, GCL_STYLE) & CS_NOCLOSE) return false;
  HMENU menu = GetSystemMenu(window, FALSE);
  if (!menu) return false;
  const UINT close = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
  return close != static_cast<UINT>(-1) && !(close & (MF_GRAYED | MF_DISABLED));
}

Expected<Json> title_of(HWND window) {
  SetLastError(ERROR_SUCCESS);
  const int length = GetWindowTextLengthW(window);
  if (length == 0) {
    if (GetLastError() != ERROR_SUCCESS) return failed("cannot read the window's title");
    return Json("");
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return Json(narrow(text));
}

// Windows' app colour setting (Settings > Personalisation > Colours): apps are dark when it says
// they do not use the light theme. Where it was never set, Windows shows apps light.
Json theme() {
  DWORD light = 1;
  DWORD bytes = sizeof light;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes);
  return Json(read == ERROR_SUCCESS && light == 0 ? "dark" : "light");
}

// Windows' scale is a fraction: 120 DPI is 1.25, 144 DPI is 1.5.
double scale_of_window(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi ? dpi / BASE_DPI : 1.0;
}

Json monitor_json(HMONITOR monitor, HWND window) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return nullptr;
  UINT dpi_x = 0, dpi_y = 0;
  const double scale = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x
                           ? dpi_x / BASE_DPI
                           : scale_of_window(window);
  const RECT& screen = info.rcMonitor;
  const RECT& work = info.rcWork;
  return {
      {"name", info.szDevice[0] ? Json(narrow(info.szDevice)) : Json(nullptr)},
      {"position", point(screen.left, screen.top)},
      {"size", size_of(screen)},
      {"scaleFactor", scale},
      {"workArea", {{"position", point(work.left, work.top)}, {"size", size_of(work)}}},
  };
}

// A coordinate as Windows takes it; none for one past the screen's range, where no monitor is.
std::optional<LONG> coordinate(double value) {
  const double rounded = std::floor(value);
  if (!(rounded >= std::numeric_limits<LONG>::min() && rounded <= std::numeric_limits<LONG>::max()))
    return std::nullopt;
  return static_cast<LONG>(rounded);
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

using WindowFn = std::function<CommandResult(HWND, const Invocation&)>;
AreaHandler on_window(WindowFn fn) {
  return [fn = std::move(fn)](State& s, const Invocation& inv) -> CommandResult {
    auto window = target_window(s, inv);
    if (!window) return fail(window.error());
    return fn((*window)->window, inv);
  };
}

AreaHandler flag(bool (*fn)(HWND)) {
  return on_window([fn](HWND w, const Invocation&) -> CommandResult { return Json(fn(w)); });
}

}  // namespace

HostService window_area(const StatePtr& state) {
  return make_area(
      "window", state,
      {
          {"list",
           [](State& s, const Invocation&) -> CommandResult {
             Json labels = Json::array();
             for (auto* w : s.windows.all()) labels.push_back(w->label);
             return labels;
           }},
          {"scale_factor",
           on_window([](HWND w, const Invocation&) -> CommandResult { return Json(scale_of_window(w)); })},
          // The client area's top-left corner on the screen.
          {"inner_position", on_window([](HWND w, const Invocation&) -> CommandResult {
             POINT origin{0, 0};
             if (!ClientToScreen(w, &origin)) return failed("cannot place the window's client area");
             return point(origin.x, origin.y);
           })},
          {"outer_position", on_window([](HWND w, const Invocation&) -> CommandResult {
             auto frame = frame_of(w);
             if (!frame) return fail(frame.error());
             return point(frame->left, frame->top);
           })},
          {"inner_size", on_window([](HWND w, const Invocation&) -> CommandResult {
             RECT client{};
             if (!GetClientRect(w, &client)) return failed("cannot measure the window's client area");
             return size_of(client);
           })},
          {"outer_size", on_window([](HWND w, const Invocation&) -> CommandResult {
             auto frame = frame_of(w);
             if (!frame) return fail(frame.error());
             return size_of(*frame);
           })},
          {"is_fullscreen", flag(fullscreen)},
          {"is_minimized", flag([](HWND w) { return IsIconic(w) != 0; })},
          {"is_maximized", flag([](HWND w) { return IsZoomed(w) != 0; })},
          {"is_focused", flag([](HWND w) { return GetForegroundWindow() == w; })},
          {"is_decorated", flag([](HWND w) { return has_style(w, WS_CAPTION); })},
          {"is_resizable", flag(resizable)},
          {"is_maximizable", flag(maximizable)},
          {"is_minimizable", flag([](HWND w) { return has_style(w, WS_MINIMIZEBOX); })},
          {"is_closable", flag(closable)},
          {"is_visible", flag([](HWND w) { return IsWindowVisible(w) != 0; })},
          {"is_enabled", flag([](HWND w) { return IsWindowEnabled(w) != 0; })},
          {"is_always_on_top", flag([](HWND w) { return (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; })},
          {"title", on_window([](HWND w, const Invocation&) -> CommandResult { return title_of(w); })},
          {"theme", on_window([](HWND, const Invocation&) -> CommandResult { return theme(); })},
          {"current_monitor", on_window([](HWND w, const Invocation&) -> CommandResult {
             return monitor_json(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), w);
           })},
          // The primary monitor is the one whose top-left corner is the screen's origin.
          {"primary_monitor", on_window([](HWND w, const Invocation&) -> CommandResult {
             return monitor_json(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), w);
           })},
          // The point is in physical pixels, as the positions above.
          {"monitor_from_point", on_window([](HWND w, const Invocation& inv) -> CommandResult {
             auto at = decode<PointArgs>(inv.args);
             if (!at) return fail(at.error());
             auto x = coordinate(at->x), y = coordinate(at->y);
             if (!x || !y) return Json(nullptr);
             return monitor_json(MonitorFromPoint(POINT{*x, *y}, MONITOR_DEFAULTTONULL), w);
           })},
          {"available_monitors", on_window([](HWND w, const Invocation&) -> CommandResult {
             std::vector<HMONITOR> monitors;
             if (!EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors)))
               return failed("cannot list the monitors");
             Json all = Json::array();
             for (HMONITOR monitor : monitors) {
               if (Json one = monitor_json(monitor, w); !one.is_null()) all.push_back(std::move(one));
             }
             return all;
           })},
          // On the screen, in physical pixels.
          {"cursor_position", on_window([](HWND, const Invocation&) -> CommandResult {
             POINT at{};
             if (!GetCursorPos(&at)) return failed("cannot read the pointer's position");
             return point(at.x, at.y);
           })},
          {"title_bar_toggle_maximize", on_window([](HWND w, const Invocation&) -> CommandResult {
             if (!maximizable(w)) return Json(nullptr);  // as a title bar does for a window that cannot maximise
             ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
             return Json(nullptr);
           })},
      });
}

}  // namespace velnor::shell::win32::builtin
