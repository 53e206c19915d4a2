// Internal to the Windows backend: the main window's frame as its configuration describes it, in
// the window styles Windows draws it by.
#pragma once
#include <windows.h>

#include "config/app_config.hpp"

namespace velnor::shell::win32 {

struct WindowFrame {
  DWORD style;
  DWORD ex_style;
};

// Decorated: the standard frame; else no caption or border. Not resizable: no sizing border and
// no maximise box; not maximizable or minimizable: no such box. On top: above every window; not
// focusable: never activated by a click; skipping the taskbar: a tool window, which has no button.
// The window never paints over its view, which would flicker as it resizes.
constexpr WindowFrame window_frame(const config::WindowConfig& conf) {
  DWORD style = conf.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  style |= WS_CLIPCHILDREN;
  if (!conf.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!conf.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!conf.minimizable) style &= ~WS_MINIMIZEBOX;
  DWORD ex_style = 0;
  if (conf.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (!conf.focusable) ex_style |= WS_EX_NOACTIVATE;
  if (conf.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  return {style, ex_style};
}

// How the window is first shown: maximised where it was or is configured so, else in its place,
// active only where the configuration lets it take the focus.
constexpr int first_show(const config::WindowConfig& conf, bool was_maximized) {
  if (conf.maximized || was_maximized) return SW_SHOWMAXIMIZED;
  return conf.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
}

}  // namespace velnor::shell::win32
