#include "shell/gtk/loop_queue.hpp"

#include <glib.h>

namespace velnor::shell::gtk {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

// The source owns the task: it is freed after it ran, or with the context if it never does.
void free_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

bool LoopQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new Task(std::move(task)), free_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

void LoopQueue::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace velnor::shell::gtk
