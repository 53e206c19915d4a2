// A window as the built-in areas ask of it, on Win32: geometry, state flags, title, theme,
// monitors and the pointer, and what the title bar and the menus' predefined items do to it.
#include <dwmapi.h>
#include <shellscalingapi.h>

#include "base/wide_text.hpp"
#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32 {

namespace {

constexpr double BASE_DPI = 96.0;

using builtin::Monitor;

Rect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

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

Expected<std::string> title_of(HWND window) {
  SetLastError(ERROR_SUCCESS);
  const int length = GetWindowTextLengthW(window);
  if (length == 0) {
    if (GetLastError() != ERROR_SUCCESS) return failed("cannot read the window's title");
    return std::string();
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return narrow(text);
}

// Windows' app colour setting (Settings > Personalisation > Colours): apps are dark when it says
// they do not use the light theme. Where it was never set, Windows shows apps light.
builtin::Theme app_theme() {
  DWORD light = 1;
  DWORD bytes = sizeof light;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes);
  return read == ERROR_SUCCESS && light == 0 ? builtin::Theme::dark : builtin::Theme::light;
}

// Windows' scale is a fraction: 120 DPI is 1.25, 144 DPI is 1.5.
double scale_of_window(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi ? dpi / BASE_DPI : 1.0;
}

std::optional<Monitor> monitor_of(HMONITOR monitor, HWND window) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = 0, dpi_y = 0;
  const double scale = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x
                           ? dpi_x / BASE_DPI
                           : scale_of_window(window);
  return Monitor{info.szDevice[0] ? std::optional<std::string>(narrow(info.szDevice)) : std::nullopt,
                 rect_of(info.rcMonitor), rect_of(info.rcWork), scale};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

}  // namespace

Expected<builtin::Geometry> NativeWindow::geometry() {
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return failed("cannot place the window's client area");
  RECT client{};
  if (!GetClientRect(window, &client)) return failed("cannot measure the window's client area");
  auto frame = frame_of(window);
  if (!frame) return fail(frame.error());
  return builtin::Geometry{{origin.x, origin.y, client.right - client.left, client.bottom - client.top},
                           rect_of(*frame),
                           scale_of_window(window)};
}

builtin::WindowFlags NativeWindow::flags() {
  builtin::WindowFlags flags;
  flags.fullscreen = fullscreen(window);
  flags.minimized = IsIconic(window) != 0;
  flags.maximized = IsZoomed(window) != 0;
  flags.focused = GetForegroundWindow() == window;
  flags.decorated = has_style(window, WS_CAPTION);
  flags.resizable = has_style(window, WS_THICKFRAME);
  flags.maximizable = has_style(window, WS_MAXIMIZEBOX);
  flags.minimizable = has_style(window, WS_MINIMIZEBOX);
  flags.closable = closable(window);
  flags.visible = IsWindowVisible(window) != 0;
  flags.enabled = IsWindowEnabled(window) != 0;
  flags.always_on_top = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  return flags;
}

Expected<std::string> NativeWindow::title() { return title_of(window); }

builtin::Theme NativeWindow::theme() { return app_theme(); }

// The primary monitor is the one whose top-left corner is the screen's origin.
Expected<builtin::Displays> NativeWindow::displays() {
  std::vector<HMONITOR> handles;
  if (!EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&handles)))
    return failed("cannot list the monitors");
  const HMONITOR current = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  builtin::Displays displays;
  for (HMONITOR handle : handles) {
    auto monitor = monitor_of(handle, window);
    if (!monitor) continue;
    if (handle == current) displays.current = displays.monitors.size();
    if (handle == primary) displays.primary = displays.monitors.size();
    displays.monitors.push_back(std::move(*monitor));
  }
  return displays;
}

Expected<builtin::Point> NativeWindow::cursor_position() {
  POINT at{};
  if (!GetCursorPos(&at)) return failed("cannot read the pointer's position");
  return builtin::Point{at.x, at.y};
}

void NativeWindow::perform(builtin::Predefined item) {
  using builtin::Predefined;
  switch (item) {
    case Predefined::minimize: ShowWindow(window, SW_MINIMIZE); break;
    case Predefined::maximize: ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE); break;
    case Predefined::fullscreen: toggle_fullscreen(); break;
    // Posted: the window closes once the menu code that chose it has finished with it.
    case Predefined::close_window: PostMessageW(window, WM_CLOSE, 0, 0); break;
    default:
      if (NativeView* native = ready_view()) native->edit(item);
      break;
  }
}

// Full screen as flags() reads it: no caption, the whole monitor. What the window was before comes
// back when it leaves.
void NativeWindow::toggle_fullscreen() {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  if (before_fullscreen_ && !(style & WS_CAPTION)) {
    SetWindowLongPtrW(window, GWL_STYLE, before_fullscreen_->style);
    SetWindowPlacement(window, &before_fullscreen_->placement);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    before_fullscreen_.reset();
    return;
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  Before before{};
  before.style = style;
  before.placement.length = sizeof before.placement;
  if (!GetWindowPlacement(window, &before.placement) ||
      !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return;
  }
  before_fullscreen_ = before;
  SetWindowLongPtrW(window, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
  const RECT& screen = monitor.rcMonitor;
  SetWindowPos(window, HWND_TOP, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
               SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void NativeWindow::show_about(const About& about) { builtin::show_about_dialog(window, about); }

namespace builtin {

void toggle_fullscreen(State& state, HWND window) {
  for (shell::builtin::NativeWindow* each : state.windows.all()) {
    auto& own = native_of<win32::NativeWindow>(*each);
    if (own.window == window) own.toggle_fullscreen();
  }
}

}  // namespace builtin

}  // namespace velnor::shell::win32
