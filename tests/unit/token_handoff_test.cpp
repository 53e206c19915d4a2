// The token hand-off: the target it forms from each fragment, and what it asks of the window
// `main` through the application handle, fragment by fragment.
#include "signin/token_handoff.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "config/app_config.hpp"
#include "console/console.hpp"
#include "shell/app_handle.hpp"
#include "signin/signin.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::signin {
namespace {

const std::string SERVICE_URL(config::APP_CONFIG.service_url);

std::string service_host() {
  auto origin = url::Url::parse(build::SERVICE_ORIGIN);
  return origin ? std::string(origin->hostname()) : std::string("<unparsable origin>");
}

TEST(HandoffTarget, IsTheServiceUrlFollowedByTheTextAsTheParserReadsIt) {
  struct Case {
    std::string fragment;
    std::string href;
  };
  const Case cases[] = {
      {"#access_token=a.b.c&refresh_token=r&type=bearer",
       SERVICE_URL + "#access_token=a.b.c&refresh_token=r&type=bearer"},
      {"", SERVICE_URL},
      {"#", SERVICE_URL + "#"},
      {"?code=1", SERVICE_URL + "?code=1"},
      {"/more", SERVICE_URL + "/more"},
      {"more", SERVICE_URL + "more"},
      {"#a\tb\nc\rd", SERVICE_URL + "#abcd"},  // tab and line breaks vanish anywhere
      {"#a b  ", SERVICE_URL + "#a%20b"},      // trailing spaces go, inner ones are encoded
      {"#t=\xC3\xB1", SERVICE_URL + "#t=%C3%B1"},
      {"@evil.example/#x", SERVICE_URL + "@evil.example/#x"},  // stays in the path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fragment));
    auto target = handoff_target(c.fragment);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->href(), c.href);
    EXPECT_EQ(target->hostname(), service_host());
  }
}

struct RecordingView : shell::WebView {
  std::vector<std::string> navigations;
  std::string_view label() const override { return "main"; }
  void evaluate_script(std::string_view) override {}
  void navigate(const url::Url& target) override { navigations.emplace_back(target.href()); }
  void bring_forward() override {}
  std::string address() const override { return {}; }
  void deliver_events(std::string_view) override {}
};

// Runs each posted task at once; `after_post` lets a test change the windows between fragments.
struct ImmediateCore : shell::detail::AppCore {
  RecordingView main;
  int posts = 0;
  std::function<void(ImmediateCore&)> after_post;
  bool post(std::function<void()> task) override {
    ++posts;
    task();
    if (after_post) after_post(*this);
    return true;
  }
  shell::WebView* webview(std::string_view label) override { return has_window(label) ? &main : nullptr; }
};

// Feeds the fragments, closes the channel and runs the hand-off to its end on this thread.
// Returns what it wrote to standard output.
std::string hand_off(const std::vector<std::string>& fragments, const std::shared_ptr<ImmediateCore>& core) {
  auto [tx, rx] = make_channel<std::string>();
  for (const auto& f : fragments) tx.send(f);
  { auto closing = std::move(tx); }
  testing::internal::CaptureStdout();
  run_token_handoff(std::move(rx), shell::AppHandle(core));
  return testing::internal::GetCapturedStdout();
}

std::string lines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "[Velnor] Auth tokens received, injecting into WebView\n";
  return out;
}

TEST(TokenHandoff, NavigatesTheMainWindowOncePerFragmentInOrder) {
  auto core = std::make_shared<ImmediateCore>();
  core->window_opened(std::string(config::MAIN_WINDOW_LABEL));
  const std::string out = hand_off({"#access_token=1", "#access_token=1", "", "#access_token=2"}, core);
  EXPECT_EQ(out, lines(4));  // and never a token
  EXPECT_EQ(core->main.navigations,
            (std::vector<std::string>{SERVICE_URL + "#access_token=1", SERVICE_URL + "#access_token=1", SERVICE_URL,
                                      SERVICE_URL + "#access_token=2"}));
}

TEST(TokenHandoff, DropsFragmentsWhileThereIsNoMainWindow) {
  auto core = std::make_shared<ImmediateCore>();
  core->window_opened("other");
  EXPECT_EQ(hand_off({"#access_token=lost", "#access_token=lost too"}, core), lines(2));
  EXPECT_EQ(core->posts, 0);
  EXPECT_TRUE(core->main.navigations.empty());

  // Once the window exists again, the next fragment goes through.
  core->window_opened("main");
  EXPECT_EQ(hand_off({"#access_token=later"}, core), lines(1));
  EXPECT_EQ(core->main.navigations, std::vector<std::string>{SERVICE_URL + "#access_token=later"});
}

TEST(TokenHandoff, LooksTheWindowUpAfreshForEveryFragment) {
  auto core = std::make_shared<ImmediateCore>();
  core->window_opened("main");
  core->after_post = [](ImmediateCore& c) { c.window_closed("main"); };  // closes after the first
  EXPECT_EQ(hand_off({"#access_token=1", "#access_token=2", "#access_token=3"}, core), lines(3));
  EXPECT_EQ(core->posts, 1);
  EXPECT_EQ(core->main.navigations, std::vector<std::string>{SERVICE_URL + "#access_token=1"});
}

TEST(TokenHandoff, EndsQuietlyWhenTheChannelClosesUnused) {
  auto core = std::make_shared<ImmediateCore>();
  core->window_opened("main");
  EXPECT_EQ(hand_off({}, core), "");
  EXPECT_EQ(core->posts, 0);
}

#ifndef _WIN32  // SIGPIPE is POSIX's; Windows' own case is in console_lines_test.cpp
TEST(ConsoleLines, AStreamNobodyReadsAnyMoreDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::FILE* orphan = fdopen(fds[1], "w");
  ASSERT_NE(orphan, nullptr);
  console::write_line(orphan, "[Velnor] Auth tokens received, injecting into WebView");  // EPIPE, no signal
  console::write_line(orphan, "[Velnor] Auth tokens received, injecting into WebView");
  std::fclose(orphan);
  SUCCEED();
}
#endif

}  // namespace
}  // namespace velnor::signin
