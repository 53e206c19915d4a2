// The event loop's task queue: a task is always queued and runs later on the loop's thread,
// whoever posts it and whenever. Runs the real GLib default main context, no display needed.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "shell/gtk/loop_queue.hpp"

namespace {

using velnor::shell::gtk::LoopQueue;

// Runs the default context's loop on this thread until `done` or the time limit.
void run_loop_until(const std::atomic<bool>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(LoopQueue, TaskPostedBeforeTheLoopRunsWaitsForIt) {
  // The loop's own thread, before the loop runs: nothing owns the context, so a post that
  // runs a task whenever the context can be acquired would run it here, inside post().
  LoopQueue queue;
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  ASSERT_TRUE(queue.post([&] {
    ran_on = std::this_thread::get_id();
    ran = true;
  }));
  EXPECT_FALSE(ran) << "the task ran inside post()";
  run_loop_until(ran);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(LoopQueue, TaskPostedFromAnotherThreadBeforeTheLoopRunsOnTheLoopsThread) {
  LoopQueue queue;
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread poster([&] {
    EXPECT_TRUE(queue.post([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    }));
  });
  const std::thread::id poster_id = poster.get_id();
  poster.join();
  EXPECT_FALSE(ran) << "the task ran on the posting thread";
  run_loop_until(ran);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_NE(ran_on, poster_id);
}

TEST(LoopQueue, TaskThatPostsATaskGetsItRunLater) {
  // Posting from inside a running task used to run the inner task at once, re-entering the
  // outer one while it held the queue's lock.
  LoopQueue queue;
  std::vector<const char*> order;
  std::atomic<bool> done{false};
  ASSERT_TRUE(queue.post([&] {
    order.push_back("outer begins");
    EXPECT_TRUE(queue.post([&] {
      order.push_back("inner");
      done = true;
    }));
    order.push_back("outer ends");
  }));
  run_loop_until(done);
  EXPECT_EQ(order, (std::vector<const char*>{"outer begins", "outer ends", "inner"}));
}

TEST(LoopQueue, ClosedQueueRefusesAndTheTaskIsFreed) {
  LoopQueue queue;
  queue.close();
  auto held = std::make_shared<int>(1);
  EXPECT_FALSE(queue.post([held] {}));
  EXPECT_EQ(held.use_count(), 1) << "a refused task is still held";
}

TEST(LoopQueue, TaskIsFreedOnceItRan) {
  LoopQueue queue;
  auto held = std::make_shared<int>(1);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(queue.post([held, &ran] { ran = true; }));
  EXPECT_EQ(held.use_count(), 2);
  run_loop_until(ran);
  // The source is destroyed after its callback returns, within the same iteration.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
