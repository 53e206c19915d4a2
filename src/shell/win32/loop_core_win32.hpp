// Internal to the Windows backend: the loop side of the application handle. Tasks come from any
// thread and run on the loop's thread when its message-only window gets the word; a message to a
// window (not to the thread) also reaches it while a modal loop runs, such as a window being
// moved. The web views are found through the backend's lookup, on the loop's thread.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include "shell/app_handle.hpp"

namespace velnor::shell::win32 {

inline constexpr UINT RUN_TASKS_MESSAGE = WM_APP + 1;

class Win32Core : public detail::AppCore {
 public:
  using Lookup = std::function<WebView*(std::string_view)>;
  void attach(HWND loop, Lookup lookup) {
    loop_ = loop;
    lookup_ = std::move(lookup);
  }

  bool post(std::function<void()> task) override {
    {
      const std::lock_guard hold(mutex_);
      if (closed_) return false;
      tasks_.push_back(std::move(task));
    }
    return PostMessageW(loop_, RUN_TASKS_MESSAGE, 0, 0) != 0;
  }

  // On the loop's thread, when its window gets RUN_TASKS_MESSAGE.
  void run_tasks() {
    std::deque<std::function<void()>> batch;
    {
      const std::lock_guard hold(mutex_);
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
  }

  void close() {
    const std::lock_guard hold(mutex_);
    closed_ = true;
    tasks_.clear();
  }

  // A window's web view once it exists; none before.
  WebView* webview(std::string_view label) override { return lookup_ ? lookup_(label) : nullptr; }

 private:
  HWND loop_ = nullptr;
  Lookup lookup_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace velnor::shell::win32
