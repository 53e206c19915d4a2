#include "shell/window_state_keeper.hpp"

#include "console/console.hpp"

namespace velnor::shell {

WindowStateKeeper::WindowStateKeeper(Loop& loop, std::filesystem::path path) : path_(std::move(path)), timer_(loop) {}

WindowStateKeeper::~WindowStateKeeper() = default;

std::optional<WindowState> WindowStateKeeper::restore(std::span<const Rect> work_areas, int min_width, int min_height) {
  if (path_.empty()) {
    console::warn("Window state not kept: no home or state folder is set");
    return std::nullopt;
  }
  auto saved = load_window_state(path_);
  if (!saved) {
    console::warn("Window state not read from " + path_.string() + ": " + saved.error() +
                  "; the window opens at its default size");
    return std::nullopt;
  }
  if (!*saved) return std::nullopt;  // the first start: nothing kept yet
  state_ = fit_window_state(**saved, work_areas, min_width, min_height);
  return state_;
}

void WindowStateKeeper::changed(const WindowState& state) {
  const double zoom = state_.zoom;
  state_ = state;
  state_.zoom = zoom;
  changed_ = true;
  timer_.start(WINDOW_STATE_SAVE_DELAY, [this] { save(); });
}

void WindowStateKeeper::closing(const WindowState& state) {
  const double zoom = state_.zoom;
  state_ = state;
  state_.zoom = zoom;
  changed_ = true;
  save();
}

void WindowStateKeeper::zoom_changed(double level) {
  if (level == state_.zoom) return;
  state_.zoom = level;
  changed_ = true;
  timer_.start(WINDOW_STATE_SAVE_DELAY, [this] { save(); });
}

void WindowStateKeeper::save() {
  timer_.stop();
  // A zoom before the window has said where it is waits for that: a state of no size is no state.
  if (path_.empty() || !changed_ || state_.width <= 0) return;
  changed_ = false;
  auto saved = save_window_state(path_, state_);
  if (!saved && saved.error() != last_failure_)
    console::warn("Window state not saved to " + path_.string() + ": " + saved.error());
  last_failure_ = saved ? "" : saved.error();
}

}  // namespace velnor::shell
