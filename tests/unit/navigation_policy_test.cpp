// The rules a backend asks about navigations and new windows, with the engine's facts handed in
// as neutral values: what proceeds, what is an export, which refused address the user's click
// sends to the system browser, and when a page's new window goes outside.
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velnor::shell {
namespace {

using namespace std::chrono_literals;

struct NullView final : WebView {
  std::string_view label() const override { return "main"; }
  void evaluate_script(std::string_view) override {}
  void navigate(const url::Url&) override {}
  void bring_forward() override {}
  std::string address() const override { return {}; }
  void deliver_events(std::string_view) override {}
};

url::Url parse(std::string_view text) {
  auto url = url::Url::parse(text);
  if (!url) throw std::runtime_error("test URL does not parse: " + std::string(text));
  return *url;
}

// The hook admits the service and its partner, as the allow-list does, and records what it saw.
class NavigationPolicyTest : public ::testing::Test {
 protected:
  std::vector<Navigation> seen_;
  std::vector<Extension> extensions_{{"navigation",
                                      [this](WebView&, const Navigation& n) {
                                        seen_.push_back(n);
                                        const auto host = n.target.hostname();
                                        return host == "velnor.app" || host == "accounts.google.com";
                                      },
                                      {}}};
  NavigationPolicy policy_{extensions_, "https://velnor.app/"};
  NullView view_;
};

TEST_F(NavigationPolicyTest, DecidesEachNavigationFromWhatTheEngineSaysOfIt) {
  using C = NavigationCause;
  using A = NavigationAction;
  constexpr const char* SERVICE = "https://velnor.app/";
  constexpr const char* PARTNER = "https://accounts.google.com/";
  struct Case {
    const char* what;
    const char* target;
    C cause;
    bool gesture;
    bool redirect;
    const char* shown;
    A expected;
  } cases[] = {
      {"an allowed link", "https://velnor.app/board", C::link, true, false, SERVICE, A::proceed},
      {"an allowed script navigation", "https://accounts.google.com/x", C::other, false, false, SERVICE, A::proceed},
      {"an outside link the user clicked", "https://evil.example/a", C::link, true, false, SERVICE,
       A::cancel_and_open_outside},
      {"a mail address the user clicked", "mailto:a@b.example", C::link, true, false, SERVICE,
       A::cancel_and_open_outside},
      {"a GET form the user sent", "https://evil.example/search?q=x", C::form_get, true, false, SERVICE,
       A::cancel_and_open_outside},
      {"a POST form the user sent", "https://evil.example/post", C::form_post, true, false, SERVICE, A::cancel},
      {"an outside link a script followed", "https://evil.example/a", C::link, false, false, SERVICE, A::cancel},
      {"a redirect after a click", "https://evil.example/a", C::link, true, true, SERVICE, A::cancel},
      {"a script's navigation", "https://evil.example/a", C::other, true, false, SERVICE, A::cancel},
      {"a local file the user clicked", "file:///etc/passwd", C::link, true, false, SERVICE, A::cancel},
      {"a custom scheme the user clicked", "velnor-evil://x", C::link, true, false, SERVICE, A::cancel},
      {"an export of the service's blob", "blob:https://velnor.app/0b4f", C::link, false, false, SERVICE, A::download},
      {"an export of a data: address", "data:text/plain,hi", C::link, true, false, "https://velnor.app/board#x",
       A::download},
      {"another site's blob on the service's page", "blob:https://evil.example/0b4f", C::link, true, false, SERVICE,
       A::cancel},
      {"a data: link on a partner's page", "data:text/plain,hi", C::link, true, false, PARTNER, A::cancel},
      {"a frame whose source is data:", "data:text/html,<p>x", C::other, false, false, SERVICE, A::cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Navigation navigation{parse(c.target), c.cause, c.gesture, c.redirect, std::nullopt};
    EXPECT_EQ(policy_.decide(view_, navigation, c.shown), c.expected);
  }
}

TEST_F(NavigationPolicyTest, EveryHookMustAllowAndEachSeesTheNavigationAsTheEngineGaveIt) {
  std::vector<std::string> order;
  extensions_.push_back({"second",
                         [&](WebView&, const Navigation&) {
                           order.push_back("second");
                           return false;
                         },
                         {}});
  extensions_.push_back({"third",
                         [&](WebView&, const Navigation&) {
                           order.push_back("third");
                           return true;
                         },
                         {}});
  const Navigation navigation{parse("https://velnor.app/x"), NavigationCause::form_get, true, true, true};
  EXPECT_EQ(policy_.decide(view_, navigation, "https://velnor.app/"), NavigationAction::cancel);
  EXPECT_EQ(order, std::vector<std::string>{"second"}) << "the first refusal ends the asking";
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].cause, NavigationCause::form_get);
  EXPECT_TRUE(seen_[0].user_gesture && seen_[0].redirect);
  EXPECT_EQ(seen_[0].top_frame, std::optional<bool>(true));
}

TEST_F(NavigationPolicyTest, ANewWindowGoesOutsideOnlyShortlyAfterTheUsersInput) {
  struct Case {
    const char* what;
    const char* target;
    bool gesture;
    std::chrono::steady_clock::duration since_input;
    bool outside;
  } cases[] = {
      {"a click's window.open", "https://accounts.google.com/o", true, 1h, true},
      {"a sign-in after a slow round trip", "https://accounts.google.com/o", false, 9s, true},
      {"ten seconds after the last input", "https://accounts.google.com/o", false, 10s, false},
      {"with no input at all", "https://velnor.app/help", false, std::chrono::steady_clock::duration::max(), false},
      {"an address the hooks refuse", "https://evil.example/", true, 0s, false},
      {"an allowed address of a kind that stays", "javascript:alert(1)", true, 0s, false},
      {"the loopback page", "http://localhost:19543/x", true, 0s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(policy_.opens_outside(view_, {parse(c.target), c.gesture, c.since_input}), c.outside);
  }
}

}  // namespace
}  // namespace velnor::shell
