// Internal to the Windows backend: the shell's event loop on a message-only window of the loop's
// thread. Tasks come from any thread and run when the window gets the word; a message to a window
// (not to the thread) also reaches it while a modal loop runs, such as a window being moved or a
// dialog. Timers are the window's too. A later launch finds the running copy by the window's class.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "base/expected.hpp"
#include "shell/loop.hpp"

namespace velnor::shell::win32 {

class Win32Loop final : public Loop {
 public:
  Win32Loop() = default;
  ~Win32Loop() override;
  Win32Loop(const Win32Loop&) = delete;
  Win32Loop& operator=(const Win32Loop&) = delete;

  // Makes the loop's window on this thread, which is then the loop's.
  Expected<void> open();
  // What a later launch asks of this copy: its window comes forward.
  void on_come_forward(std::function<void()> come_forward) { come_forward_ = std::move(come_forward); }
  // Refuses every later task; those queued are dropped.
  void close();

  bool post(std::function<void()> task) override;
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void stop_timer(TimerId id) override;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void run_tasks();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  std::map<TimerId, std::function<void()>> timers_;  // the loop's thread's alone
  TimerId next_timer_ = 0;
  std::function<void()> come_forward_;
};

}  // namespace velnor::shell::win32
