#include "base/worker_pool.hpp"

namespace velnor {

WorkerPool::WorkerPool(Post post, unsigned threads, unsigned capacity)
    : post_(std::move(post)), threads_(threads), capacity_(capacity) {}

WorkerPool::~WorkerPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropped.swap(waiting_);
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void WorkerPool::run(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (held_ < capacity_) {
      ++held_;
      waiting_.push_back(std::move(job));
      if (workers_.size() < threads_) workers_.emplace_back([this] { work(); });
      wake_.notify_one();
      return;
    }
  }
  job()();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (closing_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    Task finish = job();
    job = nullptr;  // what the job held (the call's bytes) goes now, not when the loop gets to it
    lock.lock();
    --held_;
    lock.unlock();
    // Once the loop is closing there is nobody left to answer; the task goes unrun.
    post_(std::move(finish));
    lock.lock();
  }
}

}  // namespace velnor
