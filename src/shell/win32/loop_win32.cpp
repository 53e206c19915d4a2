#include "shell/win32/loop_win32.hpp"

#include <string>

#include "shell/win32/window_classes.hpp"

namespace velnor::shell::win32 {
namespace {

constexpr UINT RUN_TASKS_MESSAGE = WM_APP + 1;

}  // namespace

Win32Loop::~Win32Loop() {
  if (window_) DestroyWindow(window_);
}

Expected<void> Win32Loop::open() {
  WNDCLASSEXW loop_class{};
  loop_class.cbSize = sizeof(WNDCLASSEXW);
  loop_class.lpfnWndProc = &Win32Loop::proc;
  loop_class.hInstance = GetModuleHandleW(nullptr);
  loop_class.lpszClassName = LOOP_WINDOW_CLASS;
  if (!RegisterClassExW(&loop_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the loop window: error " + std::to_string(GetLastError()));
  window_ =
      CreateWindowExW(0, LOOP_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, loop_class.hInstance, this);
  if (!window_) return fail("cannot create the loop window: error " + std::to_string(GetLastError()));
  return {};
}

void Win32Loop::close() {
  const std::lock_guard hold(mutex_);
  closed_ = true;
  tasks_.clear();
}

bool Win32Loop::post(std::function<void()> task) {
  {
    const std::lock_guard hold(mutex_);
    if (closed_ || !window_) return false;
    tasks_.push_back(std::move(task));
  }
  return PostMessageW(window_, RUN_TASKS_MESSAGE, 0, 0) != 0;
}

void Win32Loop::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    const std::lock_guard hold(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
}

Loop::TimerId Win32Loop::start_timer(std::chrono::milliseconds delay, std::function<void()> fire) {
  const TimerId id = ++next_timer_;
  if (!SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(delay.count()), nullptr)) return 0;
  timers_[id] = std::move(fire);
  return id;
}

void Win32Loop::stop_timer(TimerId id) {
  if (timers_.erase(id)) KillTimer(window_, static_cast<UINT_PTR>(id));
}

LRESULT CALLBACK Win32Loop::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Loop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case RUN_TASKS_MESSAGE: self->run_tasks(); return 0;
    case WM_TIMER: {
      // One-shot: gone before it runs, so what it runs may start it again.
      KillTimer(hwnd, wp);
      auto it = self->timers_.find(static_cast<TimerId>(wp));
      if (it == self->timers_.end()) return 0;
      auto fire = std::move(it->second);
      self->timers_.erase(it);
      fire();
      return 0;
    }
    default:
      if (msg == COME_FORWARD_MESSAGE) {
        if (self->come_forward_) self->come_forward_();
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace velnor::shell::win32
