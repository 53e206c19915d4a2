/*
 * Keeps a map from label to borrowed window pointer and tells listeners when a window leaves it.
 * Each use of the map first checks the thread, which warns and then carries on.
 */
#include "shell/builtin/window_directory.hpp"

#include <utility>

#include "console/console.hpp"

namespace velnor::shell::builtin {

void WindowDirectory::add(NativeWindow& window) {
  check_thread();
  windows_[window.label] = &window;
}

void WindowDirectory::remove(std::string_view label) {
  check_thread();
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Copied before the erase destroys the key; listeners get this copy, as `label` itself may view
  // that key.
  const std::string gone = it->first;
  windows_.erase(it);
  // A listener must not add another, as this loop is walking their vector.
  for (const auto& listener : removed_listeners_) listener(gone);
}

NativeWindow* WindowDirectory::find(std::string_view label) const {
  check_thread();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<NativeWindow*> WindowDirectory::all() const {
  check_thread();
  std::vector<NativeWindow*> out;
  out.reserve(windows_.size());
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

void WindowDirectory::on_removed(std::function<void(std::string_view)> listener) {
  removed_listeners_.push_back(std::move(listener));
}

void WindowDirectory::check_thread() const {
  if (std::this_thread::get_id() != loop_thread_)
    console::warn("The window directory was used off the event loop's thread");
}

}  // namespace velnor::shell::builtin
