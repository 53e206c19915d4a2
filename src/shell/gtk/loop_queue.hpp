// Tasks for the GLib default main context, from any thread. A task is always queued, never run
// inside post(): not before the loop runs, and not when the loop's own thread posts, where
// running it at once would re-enter the caller (and deadlock a task that posts again).
#pragma once
#include <functional>
#include <mutex>

namespace velnor::shell::gtk {

class LoopQueue {
 public:
  // Queues `task` as an idle source of default priority on the default main context; it runs
  // on whichever thread runs that context's loop. False, and nothing queued, once closed.
  bool post(std::function<void()> task);
  // Refuses every later post. Tasks queued before still run if the loop runs again.
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
};

}  // namespace velnor::shell::gtk
