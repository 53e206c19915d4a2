// The main window's place between runs on Windows: its client size and its frame's position in
// screen pixels, and whether it was maximised, kept in window.json in the program's state folder.
#pragma once
#include <windows.h>

#include <optional>
#include <vector>

#include "shell/window_state.hpp"

namespace velnor::shell::win32 {

struct Placement {
  RECT frame;          // for CreateWindowExW: x, y, width and height of the whole window
  bool place = false;  // false: Windows chooses where (no position saved, or none still on a monitor)
  bool maximized = false;
};

// The monitors' work areas, in screen pixels.
std::vector<Rect> work_areas();
// Where the window opens: the saved state (already fitted to the monitors), or the configured
// client size fitted to them when none is saved.
Placement initial_placement(const std::optional<WindowState>& saved, SIZE configured_client, SIZE min_client,
                            DWORD style, UINT dpi);
// The window's state now, as it would be saved: its normal (not maximised) place and size.
WindowState current_state(HWND window, DWORD style);

}  // namespace velnor::shell::win32
