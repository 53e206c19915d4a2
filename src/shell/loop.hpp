// What the portable shell needs of the event loop: tasks posted from any thread, one-shot timers
// and the time, all run on the loop's own thread. A backend gives its loop's (GLib's main context,
// a Win32 message loop); the tests give one whose time they move by hand.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include "shell/recovery.hpp"

namespace velnor::shell {

class Loop {
 public:
  using TimerId = std::uint64_t;  // 0 is none

  virtual ~Loop() = default;
  // Queues `task` to the loop from any thread; never runs it inside the call. False once the
  // loop is gone.
  virtual bool post(std::function<void()> task) = 0;
  // Loop thread only: runs `fire` once, `delay` from now, unless stopped first.
  virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void stop_timer(TimerId id) = 0;
  virtual Clock::time_point now() const { return Clock::now(); }
};

// One timer of an owner's: at most one firing pending, stopped when it is started again or goes.
class Timer {
 public:
  explicit Timer(Loop& loop) : loop_(loop) {}
  ~Timer() { stop(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  void stop();
  bool pending() const { return id_ != 0; }

 private:
  Loop& loop_;
  Loop::TimerId id_ = 0;
};

}  // namespace velnor::shell
