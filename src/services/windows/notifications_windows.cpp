// Desktop notifications on Windows, as balloons of the notification area (Shell_NotifyIconW).
// Windows 10 and 11 show such a balloon as a notification (a toast) and keep it in the Action
// Center while its icon lives; older systems and Wine draw a balloon by the icon.
//
// A real toast (ToastNotificationManager) would need what a Win32 program does not have by
// itself: an AppUserModelID set on the process and on a Start-menu shortcut that carries the
// same ID (the installer makes the shortcut), a COM activator registered for the clicks that
// come after the program has exited or the toast was sent to the Action Center, and the WinRT
// projection to build the toast's XML and show it. The balloon needs none of that: it works with
// Win32 alone, from a program that was never installed, and under Wine, where the tests run.
//
// Each notification has a tray icon of its own, made for it and removed when its balloon is
// clicked, times out or is dismissed, so a click names the notification it belongs to.
#include "services/windows/notifications_windows.hpp"

#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "base/wide_text.hpp"
#include "config/app_config.hpp"

namespace velnor::desktop::windows {

namespace {

constexpr int PROGRAM_ICON = 32512;  // the icon group in the program's resources
constexpr UINT LAST_ID = 0xFFFF;     // version 4 hands the uID over in 16 bits
constexpr wchar_t ELLIPSIS = L'\u2026';

LRESULT CALLBACK notification_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* notifications = reinterpret_cast<Notifications*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == NOTIFICATION_MESSAGE && notifications) {
    notifications->on_shell_event(LOWORD(lparam), HIWORD(lparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The program's icon, or the system's icon for a program when it has none (a test program).
HICON program_icon(int width, int height) {
  HANDLE icon =
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON), IMAGE_ICON, width, height, LR_SHARED);
  if (!icon) icon = LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, width, height, LR_SHARED);
  return static_cast<HICON>(icon);
}

template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, field);
  field[n] = L'\0';
}

NOTIFYICONDATAW icon_data(HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = id;
  return data;
}

}  // namespace

std::wstring fit_text(std::string_view utf8, std::size_t max_units) {
  std::wstring text = widen(utf8);
  // A zero inside would end the shell's copy of the text there.
  std::replace(text.begin(), text.end(), L'\0', L' ');
  if (text.size() <= max_units || max_units == 0) return text.substr(0, max_units);
  std::size_t keep = max_units - 1;  // room for the ellipsis
  if (keep > 0 && IS_HIGH_SURROGATE(text[keep - 1])) --keep;
  text.resize(keep);
  text.push_back(ELLIPSIS);
  return text;
}

Notifications::~Notifications() {
  for (const auto& shown : shown_) remove_icon(shown.id);
  if (window_ && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) DestroyWindow(window_);
}

Expected<void> Notifications::make_window() {
  if (window_) return {};
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = notification_window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = NOTIFICATION_WINDOW_CLASS;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("could not set up desktop notifications: " + system_error_text(GetLastError()));
  // Message-only: never shown, never in the taskbar; the shell posts to it all the same. It gets
  // no broadcasts, so an Explorer that restarts takes the icons with it, and their entries give
  // way to newer ones in time.
  window_ = CreateWindowExW(0, NOTIFICATION_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this);
  if (!window_) return fail("could not set up desktop notifications: " + system_error_text(GetLastError()));
  thread_ = GetCurrentThreadId();
  return {};
}

UINT Notifications::next_free_id() {
  // A few dozen of the 65535 ids are taken at most, so this ends at once.
  for (;;) {
    last_id_ = last_id_ >= LAST_ID ? 1 : last_id_ + 1;
    const bool taken = std::any_of(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.id == last_id_; });
    if (!taken) return last_id_;
  }
}

void Notifications::remove_icon(UINT id) const {
  NOTIFYICONDATAW data = icon_data(window_, id);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

Expected<void> Notifications::show(const DesktopNotification& notification) {
  if (notification.title.empty() && notification.body.empty())
    return fail("could not show notification: it has neither a title nor a text");
  if (auto made = make_window(); !made) return made;
  // The shell's answers are dispatched by the message loop of the thread that made the window.
  if (GetCurrentThreadId() != thread_)
    return fail("could not show notification: notifications are shown from the event loop's thread only");

  const UINT id = next_free_id();
  NOTIFYICONDATAW data = icon_data(window_, id);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = NOTIFICATION_MESSAGE;
  data.hIcon = program_icon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  copy_into(data.szTip, widen(config::APP_CONFIG.identity.product_name));
  if (!Shell_NotifyIconW(NIM_ADD, &data))
    return fail("could not show notification: the notification area took no icon (is Explorer running?)");
  data.uVersion = NOTIFYICON_VERSION_4;
  if (!Shell_NotifyIconW(NIM_SETVERSION, &data)) {
    remove_icon(id);
    return fail("could not show notification: the notification area does not speak version 4");
  }

  // A balloon with no text is not shown at all, so a notification with a title alone shows the
  // title as its text. The body is plain text; a balloon reads no markup. The click label has
  // nowhere to go: a balloon has no buttons, the whole of it is the click. An icon the page
  // named (a theme icon's name, an https or data: address) is not shown either: a balloon shows
  // only an icon handle of this process, so it bears the program's own.
  const bool text_only = notification.body.empty();
  copy_into(data.szInfoTitle, text_only ? std::wstring() : fit_text(notification.title, TITLE_UNITS));
  copy_into(data.szInfo, fit_text(text_only ? notification.title : notification.body, TEXT_UNITS));
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
  data.hBalloonIcon = program_icon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  if (!data.hBalloonIcon) data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
    remove_icon(id);
    return fail("could not show notification: the notification area showed no balloon");
  }
  shown_.push_back({id, notification.on_click});
  // Only once the new one shows, so that a notification that fails takes none away.
  while (shown_.size() > MAX_LIVE_NOTIFICATIONS) {
    remove_icon(shown_.front().id);
    shown_.pop_front();
  }
  return {};
}

void Notifications::on_shell_event(UINT event, UINT id) {
  const bool clicked = event == NIN_BALLOONUSERCLICK || event == NIN_SELECT || event == NIN_KEYSELECT;
  const bool gone = event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE;
  if (!clicked && !gone) return;
  auto it = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.id == id; });
  if (it == shown_.end()) return;  // one that gave way, or an answer after the first
  // Out of the list before the click runs: bringing a window forward dispatches messages, and
  // this window's among them.
  auto on_click = std::move(it->on_click);
  shown_.erase(it);
  remove_icon(id);
  if (clicked && on_click) on_click();
}

}  // namespace velnor::desktop::windows
