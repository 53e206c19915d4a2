// The window classes the backend registers, by which a second launch finds the first.
#pragma once

namespace velnor::shell::win32 {

// The main window.
inline constexpr const wchar_t* MAIN_WINDOW_CLASS = L"Velnor.Window";
// A message-only window of the running copy: the event loop's task queue, and where a second
// launch asks the first to come forward.
inline constexpr const wchar_t* LOOP_WINDOW_CLASS = L"Velnor.Loop";
// Sent to the loop window: bring the main window forward.
inline constexpr unsigned COME_FORWARD_MESSAGE = 0x8000 + 2;  // WM_APP + 2

}  // namespace velnor::shell::win32
