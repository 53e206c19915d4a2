// A few worker threads for the slow part of a command (decoding an image), so the event loop
// goes on answering cheap calls meanwhile. A job runs on a worker and returns the task that
// finishes it on the loop, where the windows and the commands' state live.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velnor {

class WorkerPool {
 public:
  using Task = std::function<void()>;
  using Job = std::function<Task()>;
  using Post = std::function<bool(Task)>;

  // `post` queues a task on the loop from any thread (false once the loop is closing). At most
  // `capacity` jobs are held at once, running or waiting; see run(). The threads start when
  // jobs first need them.
  WorkerPool(Post post, unsigned threads, unsigned capacity);
  // Waits for the jobs that are running; those still waiting are dropped unrun.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Call on the loop's thread. The job's task runs later, on the loop; if `capacity` jobs are
  // already held, the job and its task run here and now instead. A page that floods the host
  // with slow calls so gets them answered in order, as if there were no pool, and what it
  // sent is never held more than `capacity` times over.
  void run(Job job);

 private:
  void work();

  const Post post_;
  const unsigned threads_;
  const unsigned capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  unsigned held_ = 0;  // waiting and running
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace velnor
