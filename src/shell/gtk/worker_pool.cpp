#include "shell/gtk/worker_pool.hpp"

#include <memory>

namespace velnor::shell::gtk {

WorkerPool::WorkerPool(Post post, unsigned threads, unsigned capacity)
    : post_(std::move(post)), capacity_(capacity) {
  // Not exclusive: the threads are GLib's shared ones, started when a job first needs one. A job
  // still waiting when the pool goes is freed by the pool, unrun.
  pool_ = g_thread_pool_new_full(&WorkerPool::work, this, [](gpointer job) { delete static_cast<Job*>(job); },
                                 static_cast<gint>(threads), FALSE, nullptr);
}

WorkerPool::~WorkerPool() { g_thread_pool_free(pool_, TRUE, TRUE); }

void WorkerPool::run(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (held_ < capacity_) {
      ++held_;
      g_thread_pool_push(pool_, new Job(std::move(job)), nullptr);
      return;
    }
  }
  job()();
}

void WorkerPool::work(gpointer data, gpointer self_data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  auto* self = static_cast<WorkerPool*>(self_data);
  Task finish = (*job)();
  job.reset();  // what the job held (the call's bytes) goes now, not when the loop gets to it
  {
    std::lock_guard lock(self->mutex_);
    --self->held_;
  }
  // Once the loop is closing there is nobody left to answer; the task goes unrun.
  self->post_(std::move(finish));
}

}  // namespace velnor::shell::gtk
