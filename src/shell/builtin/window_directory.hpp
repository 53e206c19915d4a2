// The live windows by label, as the backend shows them and the built-in areas reach them. The
// backend adds a window once it is made and removes it as it goes; everything here belongs to
// the event loop's thread, and every build warns when it is used from another one.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/builtin/native_window.hpp"

namespace velnor::shell::builtin {

class WindowDirectory {
 public:
  // The thread that makes the directory is the one that runs the loop.
  WindowDirectory() = default;
  WindowDirectory(const WindowDirectory&) = delete;
  WindowDirectory& operator=(const WindowDirectory&) = delete;

  // Under its label, which no other live window has; `window` stays until removed.
  void add(NativeWindow& window);
  // The window labelled so has closed: it is gone from the directory at once.
  void remove(std::string_view label);
  NativeWindow* find(std::string_view label) const;  // null when there is none
  std::vector<NativeWindow*> all() const;            // in label order
  // Told of every window that leaves, after it has left.
  void on_removed(std::function<void(std::string_view label)> listener);

 private:
  // Windows are the loop's alone: a task that reaches them from another thread is a task that
  // should have been posted. The check is a comparison of two thread ids on calls that are never
  // hot, so every build makes it.
  void check_thread() const;

  const std::thread::id loop_thread_ = std::this_thread::get_id();
  std::map<std::string, NativeWindow*, std::less<>> windows_;
  std::vector<std::function<void(std::string_view)>> removed_listeners_;
};

}  // namespace velnor::shell::builtin
