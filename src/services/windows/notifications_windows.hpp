// Internal to the Windows desktop: its notifications, each a balloon of a tray icon of its own,
// and the names by which the shell's answers reach them (notifications_windows.cpp).
#pragma once
#include <windows.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"

namespace velnor::desktop::windows {

// The hidden window the shell tells about the balloons' clicks, time-outs and dismissals.
inline constexpr const wchar_t* NOTIFICATION_WINDOW_CLASS = L"Velnor.Notifications";
// The message the shell sends it: with NOTIFYICON_VERSION_4, the event in LOWORD(lParam) and
// the icon's uID in HIWORD(lParam).
inline constexpr UINT NOTIFICATION_MESSAGE = WM_APP + 1;
// Notifications shown at once; the oldest gives way to a new one. Each holds an icon in the
// notification area until it is clicked, times out or is dismissed.
inline constexpr std::size_t MAX_LIVE_NOTIFICATIONS = 32;
// What a balloon holds, in UTF-16 units without the terminating zero (NOTIFYICONDATAW's
// szInfoTitle and szInfo).
inline constexpr std::size_t TITLE_UNITS = 63;
inline constexpr std::size_t TEXT_UNITS = 255;

// `utf8` in at most `max_units` UTF-16 units: a longer text is cut between two characters, never
// inside a surrogate pair, and ends with an ellipsis to show that it was cut.
std::wstring fit_text(std::string_view utf8, std::size_t max_units);

// The live notifications of the process. Used on one thread, the one that showed the first: its
// message loop dispatches the shell's answers to the hidden window made then.
class Notifications {
 public:
  Notifications() = default;
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;
  ~Notifications();  // takes the icons still shown out of the notification area

  Expected<void> show(const DesktopNotification& notification);
  // The shell's word about icon `id`: `event` is one of the NIN_* values.
  void on_shell_event(UINT event, UINT id);

 private:
  struct Shown {
    UINT id;
    std::function<void()> on_click;
  };
  Expected<void> make_window();
  UINT next_free_id();
  void remove_icon(UINT id) const;

  HWND window_ = nullptr;
  DWORD thread_ = 0;
  UINT last_id_ = 0;
  std::deque<Shown> shown_;  // oldest first
};

}  // namespace velnor::desktop::windows
