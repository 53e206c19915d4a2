#include "shell/gtk/loop_queue.hpp"

#include <glib.h>

#include <atomic>

namespace velnor::shell::gtk {

namespace {

// A task crosses from the posting thread to the loop's through GLib's own locks, which a
// thread sanitizer cannot see; the flag publishes it, and its source, in the C++ memory model
// as well (released once both are whole, acquired before the task runs or is freed).
struct Queued {
  std::function<void()> task;
  std::atomic<bool> published{false};
};

gboolean run_task(gpointer data) {
  auto* queued = static_cast<Queued*>(data);
  (void)queued->published.load(std::memory_order_acquire);
  queued->task();
  return G_SOURCE_REMOVE;
}

// The source owns the task: it is freed after it ran, or with the context if it never does.
void free_task(gpointer data) {
  auto* queued = static_cast<Queued*>(data);
  (void)queued->published.load(std::memory_order_acquire);
  delete queued;
}

}  // namespace

bool LoopQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  auto* queued = new Queued{std::move(task)};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, queued, free_task);
  // Published after everything the loop's thread will free is made, before the loop can see it.
  queued->published.store(true, std::memory_order_release);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

void LoopQueue::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace velnor::shell::gtk
