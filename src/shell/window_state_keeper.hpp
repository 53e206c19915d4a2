// The main window keeps its place and its page's zoom between runs: restored from the user's state
// folder before it is shown, saved a moment after it stops moving, changing size or zooming (a drag
// is saved once it ends, not at every step), and at once when it closes. No file yet is the first
// start and says nothing; a file that cannot be read or written is said, once.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "shell/loop.hpp"
#include "shell/window_state.hpp"

namespace velnor::shell {

inline constexpr std::chrono::milliseconds WINDOW_STATE_SAVE_DELAY{500};

class WindowStateKeeper {
 public:
  // `path`: the state file (window_state_path); empty where the system names no state folder.
  WindowStateKeeper(Loop& loop, std::filesystem::path path);
  ~WindowStateKeeper();

  // What the window opens with: the saved state fitted to today's monitors (`work_areas`) and
  // the window's least size, or nothing (the line says why) for the configured one.
  std::optional<WindowState> restore(std::span<const Rect> work_areas, int min_width, int min_height);
  // The window's state changed (its normal place and size, whether maximised): saved soon. The
  // zoom is the view's, kept apart (`zoom_changed`).
  void changed(const WindowState& state);
  // The window closes: saved now, as the process ends straight after.
  void closing(const WindowState& state);
  // The page's zoom level: the one restored (1 before, or without a state), then the view's.
  double zoom() const { return state_.zoom; }
  void zoom_changed(double level);

 private:
  void save();

  std::filesystem::path path_;
  WindowState state_;
  bool changed_ = false;
  std::string last_failure_;  // said once, not at every save that fails the same way
  Timer timer_;
};

}  // namespace velnor::shell
