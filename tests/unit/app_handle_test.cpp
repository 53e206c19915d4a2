#include "shell/app_handle.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace velnor::shell {
namespace {

// An event loop by hand: tasks queue up until the test runs them, as the backend's loop would.
struct RecordingView : WebView {
  std::string name;
  std::vector<std::string> log;
  std::string_view label() const override { return name; }
  void evaluate_script(std::string_view script) override { log.push_back("eval " + std::string(script)); }
  void navigate(const url::Url&) override { log.push_back("navigate"); }
  void bring_forward() override { log.push_back("bring_forward"); }
  std::string address() const override { return {}; }
  void deliver_events(std::string_view) override {}
};

struct ManualCore : detail::AppCore {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool running = true;
  RecordingView main;
  bool main_open = true;
  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    if (!running) return false;
    tasks.push_back(std::move(task));
    return true;
  }
  WebView* webview(std::string_view label) override { return main_open && label == "main" ? &main : nullptr; }
  void run_all() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(tasks);
    }
    for (auto& t : now) t();
  }
};

TEST(AppHandle, FindsOnlyOpenWindows) {
  auto core = std::make_shared<ManualCore>();
  AppHandle app(core);
  EXPECT_FALSE(app.find_window("main"));
  core->window_opened("main");
  ASSERT_TRUE(app.find_window("main"));
  EXPECT_EQ(app.find_window("main")->label(), "main");
  EXPECT_FALSE(app.find_window("other"));
  core->window_closed("main");
  EXPECT_FALSE(app.find_window("main"));
}

TEST(AppHandle, RequestsFromAnotherThreadRunOnTheLoopAndAreNotWaitedFor) {
  auto core = std::make_shared<ManualCore>();
  core->main.name = "main";
  core->window_opened("main");
  AppHandle app(core);
  std::thread worker([app] {
    auto window = app.find_window("main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->evaluate_script("1+1"));
    EXPECT_TRUE(window->bring_forward());
  });
  worker.join();
  EXPECT_TRUE(core->main.log.empty());  // queued, not yet carried out
  core->run_all();
  EXPECT_EQ(core->main.log, (std::vector<std::string>{"eval 1+1", "bring_forward"}));
}

TEST(AppHandle, WindowClosedAfterLookupDropsTheRequest) {
  auto core = std::make_shared<ManualCore>();
  core->window_opened("main");
  auto window = AppHandle(core).find_window("main");
  core->main_open = false;
  EXPECT_TRUE(window->evaluate_script("x"));
  core->run_all();
  EXPECT_TRUE(core->main.log.empty());
}

TEST(AppHandle, RequestAfterTheLoopEndedIsAnError) {
  auto core = std::make_shared<ManualCore>();
  core->window_opened("main");
  auto window = AppHandle(core).find_window("main");
  core->running = false;
  EXPECT_FALSE(window->evaluate_script("x"));
}

}  // namespace
}  // namespace velnor::shell
