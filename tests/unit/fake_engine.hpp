// A web engine, a window and an event loop played by the tests: what the controller asks of each is
// written down, and the loop's time moves only when a test moves it.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"
#include "recording_desktop.hpp"
#include "shell/engine.hpp"
#include "shell/loop.hpp"

namespace velnor::shell::testing {

// Tasks may be posted from any thread (a worker's); everything else is the test's thread's.
class FakeLoop final : public Loop {
 public:
  bool post(std::function<void()> task) override {
    const std::lock_guard hold(mutex_);
    if (closed) return false;
    tasks.push_back(std::move(task));
    posted_.notify_all();
    return true;
  }
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    timers[++next_id] = {time + delay, std::move(fire)};
    return next_id;
  }
  void stop_timer(TimerId id) override { timers.erase(id); }
  Clock::time_point now() const override { return time; }

  // Runs the queued tasks, including those they queue.
  void run_tasks() {
    while (true) {
      std::function<void()> task;
      {
        const std::lock_guard hold(mutex_);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }
  // Waits until a task has been posted (by another thread), then runs the queue.
  void wait_and_run() {
    {
      std::unique_lock hold(mutex_);
      posted_.wait(hold, [this] { return !tasks.empty(); });
    }
    run_tasks();
  }
  // Moves the time on by `span`, firing each timer that falls due on the way, in order.
  void advance(Clock::duration span) {
    const Clock::time_point until = time + span;
    while (true) {
      auto due = std::min_element(timers.begin(), timers.end(),
                                  [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
      if (due == timers.end() || due->second.at > until) break;
      time = due->second.at;
      auto fire = std::move(due->second.fire);
      timers.erase(due);
      fire();
      run_tasks();
    }
    time = until;
  }
  // The pause before the next timer falls due, if one is pending.
  std::optional<Clock::duration> next_timer() const {
    if (timers.empty()) return std::nullopt;
    auto due = std::min_element(timers.begin(), timers.end(),
                                [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    return due->second.at - time;
  }

  struct Pending {
    Clock::time_point at;
    std::function<void()> fire;
  };
  Clock::time_point time = Clock::time_point() + std::chrono::hours(1);
  std::deque<std::function<void()>> tasks;
  std::map<TimerId, Pending> timers;
  TimerId next_id = 0;
  bool closed = false;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
};

class FakeEngine final : public Engine {
 public:
  void navigate(const std::string& address) override { navigated.push_back(address); }
  void show_page(const std::string& html, const std::string& address) override { pages.push_back({html, address}); }
  void evaluate(std::string_view script) override { evaluated.emplace_back(script); }
  void deliver_events(std::string_view deliveries) override { delivered.emplace_back(deliveries); }
  std::string address() const override { return shown; }
  void reload() override { ++reloads; }
  double zoom() const override { return zoom_level; }
  void set_zoom(double level) override { zoom_level = level; }
  bool print() override {
    ++prints;
    return can_print;
  }
  bool find() override {
    ++finds;
    return can_find;
  }
  bool terminate_page() override {
    ++terminations;
    return can_terminate;
  }
  bool restart() override {
    ++restarts;
    return can_restart;
  }
  Expected<bool> toggle_devtools() override { return true; }
  void edit(EditCommand) override {}

  struct Page {
    std::string html, address;
  };
  std::vector<std::string> navigated, evaluated, delivered;
  std::vector<Page> pages;
  std::string shown;
  int reloads = 0, prints = 0, finds = 0, terminations = 0, restarts = 0;
  double zoom_level = 1.0;
  bool can_print = true, can_find = true, can_terminate = true, can_restart = true;
};

class FakeWindow final : public ViewWindow {
 public:
  // What the window shows while it lives; `shown` says whether it is still there.
  struct Showing final : DownloadBar {
    Showing(std::shared_ptr<bool> alive, std::vector<std::string>* failures)
        : alive(std::move(alive)), failures(failures) {
      *this->alive = true;
    }
    ~Showing() override { *alive = false; }
    void progress(double fraction) override { fractions.push_back(fraction); }
    void failed(const std::string& text) override { failures->push_back(text); }
    std::shared_ptr<bool> alive;
    std::vector<std::string>* failures;
    std::vector<double> fractions;
  };

  void bring_forward() override { ++brought_forward; }
  bool toggle_full_screen() override {
    if (!can_full_screen) return false;
    full_screen = !full_screen;
    return true;
  }
  void close() override { ++closes; }
  void show_about(const About& about) override { abouts.push_back(about); }
  std::chrono::steady_clock::duration since_user_input() const override { return since_input; }
  std::unique_ptr<Shown> ask_wait_or_reload(const std::string& question, std::function<void(bool)> answer) override {
    questions.push_back(question);
    hang_answer = std::move(answer);
    return std::make_unique<Showing>(hang_shown, &bar_failures);
  }
  std::unique_ptr<Shown> ask_save_path(const std::string& name,
                                       std::function<void(std::optional<std::string>)> chosen) override {
    save_names.push_back(name);
    save_answer = std::move(chosen);
    return std::make_unique<Showing>(save_shown, &bar_failures);
  }
  std::unique_ptr<DownloadBar> show_download(const std::string& name, std::function<void()> cancel) override {
    bar_names.push_back(name);
    cancel_download = std::move(cancel);
    auto bar = std::make_unique<Showing>(bar_shown, &bar_failures);
    bar_seen = bar.get();
    return bar;
  }
  // Answers as the user would; the window's own copy goes first, as a real window's does.
  void answer_hang(bool reload) {
    auto answer = hang_answer;
    answer(reload);
  }
  void answer_save(std::optional<std::string> path) {
    auto answer = save_answer;
    answer(std::move(path));
  }

  int brought_forward = 0, closes = 0;
  std::vector<About> abouts;
  bool full_screen = false, can_full_screen = true;
  std::chrono::steady_clock::duration since_input = std::chrono::steady_clock::duration::max();
  std::vector<std::string> questions, save_names, bar_names, bar_failures;
  std::function<void(bool)> hang_answer;
  std::function<void(std::optional<std::string>)> save_answer;
  std::function<void()> cancel_download;
  std::shared_ptr<bool> hang_shown = std::make_shared<bool>(false), save_shown = std::make_shared<bool>(false),
                        bar_shown = std::make_shared<bool>(false);
  Showing* bar_seen = nullptr;  // the last bar, while `bar_shown`
};

class FakeDownload final : public EngineDownload {
 public:
  void save_to(const std::string& path) override { saved_to = path; }
  void cancel() override { ++cancelled; }
  std::optional<std::string> saved_to;
  int cancelled = 0;
};

}  // namespace velnor::shell::testing
