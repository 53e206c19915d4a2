// The worker pool: a job runs off the loop's thread while the loop goes on, and its task runs
// back on the loop; past its capacity a job runs in place. The real GLib default main context,
// no display needed.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/worker_pool.hpp"
#include "shell/gtk/loop_queue.hpp"

namespace {

using velnor::WorkerPool;
using velnor::shell::gtk::LoopQueue;

// Runs the default context's loop on this thread until `done` or the time limit.
void run_loop_until(const std::atomic<bool>& done) {
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// A door a worker waits at until the test opens it (or ten seconds pass: then it reports so).
class Gate {
 public:
  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_cv_;
  bool open_ = false;
};

class WorkerPoolTest : public ::testing::Test {
 protected:
  LoopQueue queue_;
  WorkerPool::Post post_ = [this](WorkerPool::Task task) { return queue_.post(std::move(task)); };
};

TEST_F(WorkerPoolTest, TheLoopGoesOnWhileAJobRunsAndTheJobEndsOnTheLoop) {
  const auto loop_thread = std::this_thread::get_id();
  WorkerPool pool(post_, 2, 8);
  Gate gate;
  std::atomic<bool> gate_opened_in_time{false}, finished{false};
  std::thread::id worked_on, finished_on;
  pool.run([&]() -> WorkerPool::Task {
    worked_on = std::this_thread::get_id();
    // Waits for a task the loop runs after this job was handed over: the job cannot be holding it.
    gate_opened_in_time = gate.wait();
    return [&] {
      finished_on = std::this_thread::get_id();
      finished = true;
    };
  });
  ASSERT_TRUE(queue_.post([&] { gate.open(); }));
  run_loop_until(finished);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(gate_opened_in_time) << "the job held the loop";
  EXPECT_NE(worked_on, loop_thread);
  EXPECT_EQ(finished_on, loop_thread);
}

TEST_F(WorkerPoolTest, PastItsCapacityAJobRunsInPlaceAndTheRoomComesBack) {
  const auto loop_thread = std::this_thread::get_id();
  WorkerPool pool(post_, 1, 1);
  Gate gate;
  std::atomic<bool> first_done{false}, third_done{false};
  pool.run([&]() -> WorkerPool::Task {
    gate.wait();
    return [&] { first_done = true; };
  });
  // The pool holds one job already: the next one runs here, its task too, before run() returns.
  std::thread::id second_on;
  bool second_done = false;
  pool.run([&]() -> WorkerPool::Task {
    second_on = std::this_thread::get_id();
    return [&] { second_done = true; };
  });
  EXPECT_TRUE(second_done);
  EXPECT_EQ(second_on, loop_thread);

  gate.open();
  run_loop_until(first_done);
  ASSERT_TRUE(first_done);
  // The first job's room is free again: the next job goes to a worker.
  std::thread::id third_on;
  pool.run([&]() -> WorkerPool::Task {
    third_on = std::this_thread::get_id();
    return [&] { third_done = true; };
  });
  run_loop_until(third_done);
  ASSERT_TRUE(third_done);
  EXPECT_NE(third_on, loop_thread);
}

TEST_F(WorkerPoolTest, JobsStillWaitingWhenThePoolEndsAreFreedUnrun) {
  Gate gate;
  auto held = std::make_shared<int>(0);  // a waiting job's capture: freed with it, or leaked
  std::atomic<bool> waiting_ran{false};
  std::thread opener;
  {
    WorkerPool pool(post_, 1, 4);
    pool.run([&]() -> WorkerPool::Task {
      gate.wait();
      return [] {};
    });
    pool.run([&, held]() -> WorkerPool::Task {
      waiting_ran = true;
      return [] {};
    });
    EXPECT_EQ(held.use_count(), 2);
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate.open();
    });
  }  // waits for the running job, drops the waiting one
  opener.join();
  EXPECT_FALSE(waiting_ran);
  EXPECT_EQ(held.use_count(), 1);
  // A task of a job that finished as the pool ended may still be queued; the loop runs it harmlessly.
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

}  // namespace
