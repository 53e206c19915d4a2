// A few worker threads for the slow part of a command (decoding an image), so the event loop
// goes on answering cheap calls meanwhile. A job runs on a worker and returns the task that
// finishes it on the loop, where the windows and the commands' state live.
#pragma once
#include <glib.h>

#include <functional>
#include <mutex>

namespace velnor::shell::gtk {

class WorkerPool {
 public:
  using Task = std::function<void()>;
  using Job = std::function<Task()>;
  using Post = std::function<bool(Task)>;

  // `post` queues a task on the loop from any thread (false once the loop is closing). At most
  // `capacity` jobs are held at once, running or waiting; see run().
  WorkerPool(Post post, unsigned threads, unsigned capacity);
  // Waits for the jobs that are running; those still waiting are dropped with their tasks.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Call on the loop's thread. The job's task runs later, on the loop; if `capacity` jobs are
  // already held, the job and its task run here and now instead. A page that floods the host
  // with slow calls so gets them answered in order, as if there were no pool, and what it
  // sent is never held more than `capacity` times over.
  void run(Job job);

 private:
  static void work(gpointer job, gpointer self);

  Post post_;
  unsigned capacity_;
  std::mutex mutex_;
  unsigned held_ = 0;
  GThreadPool* pool_ = nullptr;
};

}  // namespace velnor::shell::gtk
