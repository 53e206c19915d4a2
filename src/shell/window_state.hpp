// The main window's place between runs: its size, whether it was maximised, where it stood and
// how far its page was zoomed, kept in the user's state folder. The file is the program's own and may be missing, old,
// cut short or edited by hand: reading it never fails the start, it only falls back to the defaults.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::shell {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x, y;  // the frame's top-left corner, where the window manager honours it
  bool maximized = false;
  double zoom = 1.0;  // the page's zoom level, one of the zoom keys' steps
  bool operator==(const WindowState&) const = default;
};

// The state as written to disk (a small JSON object).
std::string serialize_window_state(const WindowState& state);
// A clear error for anything that is not a state this program wrote (or could have).
Expected<WindowState> parse_window_state(std::string_view text);

// What the window should open with: the saved size, never below `min_size` nor larger than the
// work area of the monitor it stood on (or the first one); a position that lies on no monitor's
// work area is dropped, so the window manager places the window (with no monitor known, it stays).
WindowState fit_window_state(WindowState saved, std::span<const Rect> work_areas, int min_width, int min_height);

// window.json in the program's state folder (see base/files.hpp); empty when the system does
// not say where the user's home is.
std::filesystem::path window_state_path(std::string_view app_id, std::string_view product_name);

// Nothing when there is no file yet (the first start), an error when it cannot be read or is not
// a state (a file written by a program older than the zoom level reads with the page unzoomed).
Expected<std::optional<WindowState>> load_window_state(const std::filesystem::path& path);
// Written whole or not at all: a temporary file beside the old one, flushed, then renamed over it.
Expected<void> save_window_state(const std::filesystem::path& path, const WindowState& state);

}  // namespace velnor::shell
