// The main window keeps its place between runs: restored from the user's state folder before it is
// shown, saved a moment after it stops moving or changing size (a drag is saved once it ends, not
// at every step), and at once when it closes. A file that cannot be read or written is said once.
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
  // The window's state changed (its normal place and size, whether maximised): saved soon.
  void changed(const WindowState& state);
  // The window closes: saved now, as the process ends straight after.
  void closing(const WindowState& state);

 private:
  void save();

  std::filesystem::path path_;
  WindowState state_;
  bool changed_ = false;
  std::string last_failure_;  // said once, not at every save that fails the same way
  Timer timer_;
};

}  // namespace velnor::shell
