// A window's web view as the built-in areas ask of it, on Win32: where it sits in the window's
// client area and the developer tools, both the view's own.
#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32 {

WebView* NativeWindow::shell_view() {
  NativeView* native = ready_view();
  return native ? &native->shell_view() : nullptr;
}

Rect NativeWindow::webview_bounds() {
  NativeView* native = ready_view();
  if (!native) return {};
  const RECT place = native->bounds();
  return {place.left, place.top, place.right - place.left, place.bottom - place.top};
}

Expected<bool> NativeWindow::toggle_devtools() {
  NativeView* native = ready_view();
  if (!native) return fail("the window has no web view");
  return native->toggle_devtools();
}

}  // namespace velnor::shell::win32
