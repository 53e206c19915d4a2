#include "shell/win32/window_state_win32.hpp"

#include <vector>

namespace velnor::shell::win32 {

std::vector<Rect> work_areas() {
  std::vector<Rect> areas;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof(MONITORINFO);
        if (GetMonitorInfoW(monitor, &info)) {
          const RECT& r = info.rcWork;
          reinterpret_cast<std::vector<Rect>*>(data)->push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&areas));
  return areas;
}

namespace {

// How much the frame adds around the client area.
RECT frame_insets(DWORD style, UINT dpi) {
  RECT r{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&r, style, FALSE, 0, dpi);
  return r;
}

}  // namespace

Placement initial_placement(const std::optional<WindowState>& saved, SIZE configured_client, SIZE min_client,
                            DWORD style, UINT dpi) {
  const WindowState configured{
      static_cast<int>(configured_client.cx), static_cast<int>(configured_client.cy), {}, {}, false};
  const WindowState state = saved ? *saved
                                  : fit_window_state(configured, work_areas(), static_cast<int>(min_client.cx),
                                                     static_cast<int>(min_client.cy));
  const RECT insets = frame_insets(style, dpi);
  Placement out;
  out.maximized = state.maximized;
  out.place = state.x && state.y;
  const int x = state.x.value_or(0), y = state.y.value_or(0);
  out.frame = {x, y, x + state.width + (insets.right - insets.left), y + state.height + (insets.bottom - insets.top)};
  return out;
}

WindowState current_state(HWND window, DWORD style) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(WINDOWPLACEMENT);
  GetWindowPlacement(window, &placement);
  // The normal place is in workspace coordinates; a window is saved where it stands on screen.
  RECT frame = placement.rcNormalPosition;
  if (!IsZoomed(window) && !IsIconic(window)) GetWindowRect(window, &frame);
  const RECT insets = frame_insets(style, GetDpiForWindow(window));
  WindowState state;
  state.width = (frame.right - frame.left) - (insets.right - insets.left);
  state.height = (frame.bottom - frame.top) - (insets.bottom - insets.top);
  state.x = frame.left;
  state.y = frame.top;
  state.maximized = IsZoomed(window) || (IsIconic(window) && (placement.flags & WPF_RESTORETOMAXIMIZED));
  return state;
}

}  // namespace velnor::shell::win32
