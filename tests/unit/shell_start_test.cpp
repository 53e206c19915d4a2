// Start-up's sequence and the window's place between runs, written once for every backend, on a
// played platform: the window at start, then the one-shot set-up hook, then the loop; a failure
// of either ends the program with "Failed to setup app" and status 101; the views the handle
// finds; the window state saved a moment after it changes, at once when it closes, a failure said
// once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/app_config.hpp"
#include "console/console.hpp"
#include "fake_engine.hpp"
#include "shell/shell.hpp"
#include "shell/window_state_keeper.hpp"

namespace velnor::shell {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngine;
using testing::FakeLoop;
using testing::FakeWindow;

const std::string HOME(config::APP_CONFIG.frontend_location);

// A platform whose windows are a played engine and window; it says what it does on standard
// error, where a test of the process's end reads it.
class FakePlatform final : public Platform {
 public:
  Loop& loop() override { return loop_; }
  Expected<void> open_window(const config::WindowConfig& window, Shell& shell) override {
    console::write_line(stderr, "open " + std::string(window.label));
    if (!window_error.empty()) return fail(window_error);
    shell.window_opened(window.label);
    view = &shell.add_view(window, engine, view_window, EngineTraits{});
    view->on_ready();
    view->start();
    return {};
  }
  void run_loop() override {
    console::write_line(stderr, "loop");
    loop_.run_tasks();
  }
  void quit_loop() override { ++quits; }

  FakeLoop loop_;
  FakeEngine engine;
  FakeWindow view_window;
  ViewController* view = nullptr;
  std::string window_error;
  int quits = 0;
};

AppSpec spec(SetupHook setup = {}) {
  return AppSpec{Context{.config = &config::APP_CONFIG, .permissions = {}, .default_icon = {}, .larger_icons = {}},
                 {},
                 {},
                 std::move(setup),
                 nullptr};
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(ShellStart, TheWindowThenTheSetUpHookThenTheLoopThenStatusZero) {
  EXPECT_EXIT(
      {
        FakePlatform platform;
        Shell shell(spec([](const AppHandle& app) -> Expected<void> {
                      console::write_line(stderr, app.find_window("main") ? "setup, main there" : "setup");
                      return {};
                    }),
                    platform, {});
        shell.run();
      },
      ::testing::ExitedWithCode(0), "^open main\nsetup, main there\nloop\n$");
}

TEST(ShellStart, AWindowThatCannotBeMadeOrAFailedSetUpEndsWithStatus101) {
  EXPECT_EXIT(
      {
        FakePlatform platform;
        platform.window_error = "no display";
        Shell shell(spec([](const AppHandle&) -> Expected<void> {
                      console::write_line(stderr, "setup");
                      return {};
                    }),
                    platform, {});
        shell.run();
      },
      ::testing::ExitedWithCode(101), "^open main\nFailed to setup app: no display\n$");
  EXPECT_EXIT(
      {
        FakePlatform platform;
        Shell shell(spec([](const AppHandle&) -> Expected<void> { return fail("no thread"); }), platform, {});
        shell.run();
      },
      ::testing::ExitedWithCode(101), "^open main\nFailed to setup app: no thread\n$");
}
#endif

TEST(ShellStart, TheHandleFindsAViewOnceItsEngineIsReadyAndTheLastWindowEndsTheLoop) {
  FakePlatform platform;
  Shell shell(spec(), platform, {});
  const AppHandle app = shell.handle();
  EXPECT_FALSE(app.find_window("main"));
  shell.window_opened("main");
  ViewController& view = shell.add_view(config::APP_CONFIG.window, platform.engine, platform.view_window, {});
  EXPECT_TRUE(app.find_window("main"));
  EXPECT_EQ(shell.find_view("main"), nullptr);  // a window whose engine is not ready yet
  view.on_ready();
  EXPECT_EQ(shell.find_view("main"), &view);

  // The hand-off's request is queued to the loop, never run inside the call.
  ASSERT_TRUE(app.find_window("main")->navigate(*url::Url::parse(HOME + "app#access_token=t")));
  EXPECT_TRUE(platform.engine.navigated.empty());
  platform.loop_.run_tasks();
  EXPECT_EQ(platform.engine.navigated, std::vector<std::string>{HOME + "app#access_token=t"});

  // The network's return reaches every view.
  view.on_load_failed({LoadFailure::Kind::no_network, "offline"}, HOME);
  shell.network_changed(true);
  EXPECT_EQ(platform.engine.navigated.back(), HOME);

  shell.window_closed("main");
  EXPECT_EQ(shell.find_view("main"), nullptr);
  EXPECT_FALSE(app.find_window("main"));
  EXPECT_EQ(platform.quits, 1);
}

TEST(ShellStart, EveryEngineIsGivenTheCallPrimitiveAndTheServicesScripts) {
  FakePlatform platform;
  HostService probe{"probe", "window.__probe = true;", {}};
  Shell shell(spec(), platform, {probe});
  const PageScripts scripts = shell.page_scripts();
  EXPECT_NE(scripts.call_primitive.find("__VELNOR_INTERNALS__"), std::string_view::npos);
  EXPECT_NE(scripts.services.find("window.__probe = true;"), std::string_view::npos);
}

// ---- the window's place ----

class WindowStateKeeperTest : public ::testing::Test {
 protected:
  WindowStateKeeperTest() {
    folder_ = std::filesystem::temp_directory_path() /
              ("velnor-state-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~WindowStateKeeperTest() override { std::filesystem::remove_all(folder_); }
  std::string saved() const {
    std::ifstream in(folder_ / "window.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
  FakeLoop loop_;
};

template <class F>
std::string warnings_of(F&& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(WindowStateKeeperTest, WhatTheWindowOpensWith) {
  const Rect monitor{0, 0, 1920, 1080};
  WindowStateKeeper nowhere(loop_, {});
  EXPECT_EQ(warnings_of([&] {
              EXPECT_FALSE(nowhere.restore({&monitor, 1}, 800, 600));
            }),
            "[Velnor] Window state not kept: no home or state folder is set\n");
  // The first start: no file yet, and nothing to say of it.
  WindowStateKeeper keeper(loop_, folder_ / "window.json");
  EXPECT_EQ(warnings_of([&] { EXPECT_FALSE(keeper.restore({&monitor, 1}, 800, 600)); }), "");
  EXPECT_DOUBLE_EQ(keeper.zoom(), 1.0);
  // A damaged one is said.
  std::ofstream(folder_ / "window.json") << "{\"width\": 900,";
  EXPECT_EQ(warnings_of([&] {
              EXPECT_FALSE(keeper.restore({&monitor, 1}, 800, 600));
            }),
            "[Velnor] Window state not read from " + (folder_ / "window.json").string() +
                ": not JSON; the window opens at its default size\n");
  ASSERT_TRUE(save_window_state(folder_ / "window.json", {5000, 700, 100, 50, true, 1.5}));
  auto restored = keeper.restore({&monitor, 1}, 800, 600);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, (WindowState{1920, 700, 100, 50, true, 1.5}));  // fitted to the monitor
  EXPECT_DOUBLE_EQ(keeper.zoom(), 1.5);
}

TEST_F(WindowStateKeeperTest, TheZoomIsSavedWithThePlaceTheWindowSays) {
  WindowStateKeeper keeper(loop_, folder_ / "window.json");
  // A zoom before the window has said where it is waits for that.
  keeper.zoom_changed(1.25);
  loop_.advance(WINDOW_STATE_SAVE_DELAY);
  EXPECT_EQ(saved(), "");
  keeper.changed({900, 700, 10, 10, false});
  loop_.advance(WINDOW_STATE_SAVE_DELAY);
  EXPECT_EQ(saved(), serialize_window_state({900, 700, 10, 10, false, 1.25}));
  keeper.zoom_changed(0.8);
  loop_.advance(WINDOW_STATE_SAVE_DELAY);
  EXPECT_EQ(saved(), serialize_window_state({900, 700, 10, 10, false, 0.8}));
  keeper.closing({950, 700, 10, 10, true});
  EXPECT_EQ(saved(), serialize_window_state({950, 700, 10, 10, true, 0.8}));
}

TEST_F(WindowStateKeeperTest, SavedOnceItStopsChangingAndAtOnceWhenTheWindowCloses) {
  WindowStateKeeper keeper(loop_, folder_ / "window.json");
  keeper.changed({900, 700, 10, 10, false});
  loop_.advance(300ms);
  keeper.changed({950, 700, 10, 10, false});
  loop_.advance(400ms);
  EXPECT_EQ(saved(), "");  // still changing
  loop_.advance(100ms);
  EXPECT_EQ(saved(), serialize_window_state({950, 700, 10, 10, false}));
  keeper.closing({1000, 700, 20, 20, true});
  EXPECT_EQ(saved(), serialize_window_state({1000, 700, 20, 20, true}));
  EXPECT_FALSE(loop_.next_timer());
}

TEST_F(WindowStateKeeperTest, AFailureToSaveIsSaidOnce) {
  std::ofstream(folder_ / "file") << "not a folder";
  WindowStateKeeper keeper(loop_, folder_ / "file" / "window.json");
  const std::string warnings = warnings_of([&] {
    keeper.closing({900, 700, {}, {}, false});
    keeper.closing({901, 700, {}, {}, false});
  });
  EXPECT_EQ(warnings.find("Window state not saved to"), 9u) << warnings;
  EXPECT_EQ(warnings.find("Window state not saved to", 10), std::string::npos) << warnings;
}

}  // namespace
}  // namespace velnor::shell
