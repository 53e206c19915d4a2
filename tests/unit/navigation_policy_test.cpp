// The rules a backend asks about navigations and new windows, with the engine's facts handed in
// as neutral values: what proceeds, what is an export, which refused address the user's click
// sends to the system browser, and when a page's new window goes outside.
#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

#include "navigation/allow_list.hpp"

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

// The same rules behind the real allow-list: what the window's top may show, and where sign-in
// material may come from, for each thing an engine can say of a navigation.
class WindowRules : public ::testing::Test {
 protected:
  std::vector<Extension> extensions_{
      {"navigation",
       [](WebView&, const Navigation& n) { return navigation::is_host_allowed(n.target.hostname()); },
       {}}};
  NavigationPolicy policy_{extensions_, "https://velnor.app/"};
  NullView view_;
};

TEST_F(WindowRules, TheTopDocumentIsTheServiceOrASignInHost) {
  using A = NavigationAction;
  constexpr const char* CONTENT = "https://storage.googleapis.com/anyone/x.html";
  struct Case {
    const char* what;
    const char* target;
    NavigationCause cause;
    bool gesture;
    bool redirect;
    std::optional<bool> top;
    A expected;
  } cases[] = {
      {"the service, its top", "https://velnor.app/board", NavigationCause::other, false, false, true, A::proceed},
      {"below the service", "https://www.velnor.app/x", NavigationCause::link, true, false, true, A::proceed},
      {"Google's sign-in host", "https://accounts.google.com/o", NavigationCause::other, false, true, true, A::proceed},
      {"Apple's sign-in host", "https://appleid.apple.com/auth", NavigationCause::other, false, true, true, A::proceed},
      {"the service's project", "https://velnor.supabase.co/auth/v1/authorize", NavigationCause::link, true, false,
       true, A::proceed},
      // A partner domain's user content: the user's click goes outside, whichever frame it may be in.
      {"a click to content, in the top", CONTENT, NavigationCause::link, true, false, true, A::cancel_and_open_outside},
      {"a click to content, frame unknown", CONTENT, NavigationCause::link, true, false, std::nullopt,
       A::cancel_and_open_outside},
      {"a GET form to content", CONTENT, NavigationCause::form_get, true, false, std::nullopt,
       A::cancel_and_open_outside},
      {"a click to content in a known frame", CONTENT, NavigationCause::link, true, false, false, A::proceed},
      // What no user made: refused for the top, left to the response where the frame is unknown.
      {"a script taking the top there", CONTENT, NavigationCause::other, false, false, true, A::cancel},
      {"a redirect taking the top there", CONTENT, NavigationCause::link, true, true, true, A::cancel},
      {"a POST form to content", CONTENT, NavigationCause::form_post, true, false, true, A::cancel},
      {"a script, frame unknown", CONTENT, NavigationCause::other, false, false, std::nullopt, A::proceed},
      {"a frame's own load", CONTENT, NavigationCause::other, false, false, false, A::proceed},
      {"another project, in the top", "https://someone.supabase.co/x.html", NavigationCause::other, false, false, true,
       A::cancel},
      {"loopback, in the top", "http://127.0.0.1/x", NavigationCause::other, false, false, true, A::cancel},
      {"loopback, clicked", "http://localhost:8080/x", NavigationCause::link, true, false, std::nullopt,
       A::cancel_and_open_outside},
      {"a file on localhost, in the top", "file://localhost/etc/passwd", NavigationCause::other, false, false, true,
       A::cancel},
      {"a file on localhost, clicked", "file://localhost/etc/passwd", NavigationCause::link, true, false, true,
       A::cancel},
      {"a file on 127.0.0.1, frame unknown", "file://127.0.0.1/etc/passwd", NavigationCause::other, false, false,
       std::nullopt, A::cancel},
      {"a file on 127.0.0.1 in a known frame", "file://127.0.0.1/x", NavigationCause::other, false, false, false,
       A::cancel},
      {"a file on localhost, clicked in a known frame", "file://localhost/x", NavigationCause::link, true, false, false,
       A::cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Navigation navigation{.target = parse(c.target),
                                .cause = c.cause,
                                .user_gesture = c.gesture,
                                .redirect = c.redirect,
                                .top_frame = c.top};
    EXPECT_EQ(policy_.decide(view_, navigation, "https://velnor.app/"), c.expected);
  }
}

TEST_F(WindowRules, SignInMaterialEntersOnlyFromASignIn) {
  using A = NavigationAction;
  constexpr const char* TOKENS = "https://velnor.app/app#access_token=a&refresh_token=r";
  struct Case {
    const char* what;
    const char* target;
    NavigationCause cause;
    bool gesture;
    bool redirect;
    bool by_program;
    const char* left;  // the address a redirect left, or null
    std::optional<bool> top;
    A expected;
  } cases[] = {
      {"the hand-off", TOKENS, NavigationCause::other, false, false, true, nullptr, true, A::proceed},
      {"the hand-off's code", "https://velnor.app/app?code=c", NavigationCause::other, false, false, true, nullptr,
       std::nullopt, A::proceed},
      {"a redirect from the service's project", TOKENS, NavigationCause::other, false, true, false,
       "https://velnor.supabase.co/auth/v1/callback?code=x", true, A::proceed},
      {"a redirect from Google's sign-in host", "https://velnor.app/app?code=c", NavigationCause::link, true, true,
       false, "https://accounts.google.com/o", std::nullopt, A::proceed},
      {"a redirect from elsewhere", TOKENS, NavigationCause::other, false, true, false,
       "https://someone.supabase.co/functions/v1/r", true, A::cancel},
      {"a redirect from the service itself", TOKENS, NavigationCause::other, false, true, false,
       "https://velnor.app/go", true, A::cancel},
      {"a redirect from a place not told", TOKENS, NavigationCause::other, false, true, false, nullptr, std::nullopt,
       A::cancel},
      {"a redirect's origin named but no redirect", TOKENS, NavigationCause::other, false, false, false,
       "https://velnor.supabase.co/", true, A::cancel},
      {"a link the user clicked", TOKENS, NavigationCause::link, true, false, false, nullptr, std::nullopt, A::cancel},
      {"a GET form", "https://velnor.app/app?code=c", NavigationCause::form_get, true, false, false, nullptr,
       std::nullopt, A::cancel},
      {"a script of the service", TOKENS, NavigationCause::other, false, false, false, nullptr, true, A::cancel},
      {"a fragment the page set", "https://velnor.app/app#provider_token=p", NavigationCause::other, true, false, false,
       nullptr, std::nullopt, A::cancel},
      {"a frame's load", TOKENS, NavigationCause::other, false, false, false, nullptr, false, A::cancel},
      {"no material: a link", "https://velnor.app/app#board=1", NavigationCause::link, true, false, false, nullptr,
       std::nullopt, A::proceed},
      {"no material: a code elsewhere", "https://velnor.app/share?code=c", NavigationCause::other, false, false, false,
       nullptr, true, A::proceed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Navigation navigation{.target = parse(c.target),
                          .cause = c.cause,
                          .user_gesture = c.gesture,
                          .redirect = c.redirect,
                          .top_frame = c.top,
                          .by_program = c.by_program};
    if (c.left) navigation.redirected_from = parse(c.left);
    EXPECT_EQ(policy_.decide(view_, navigation, "https://velnor.app/"), c.expected);
    EXPECT_EQ(admits_signin_material(navigation), c.expected == A::proceed);
  }
}

// WebKitGTK says which frame a navigation is for only at its response.
TEST_F(WindowRules, AResponseForTheTopIsHeldToBothRules) {
  using A = NavigationAction;
  struct Case {
    const char* what;
    const char* target;
    bool top;
    const char* left;
    A expected;
  } cases[] = {
      {"the service", "https://velnor.app/", true, nullptr, A::proceed},
      {"a sign-in host", "https://accounts.google.com/o", true, "https://velnor.supabase.co/auth/v1/authorize",
       A::proceed},
      {"content, for the top", "https://storage.googleapis.com/b/x.html", true, "https://velnor.app/go", A::cancel},
      {"content, for a frame", "https://storage.googleapis.com/b/x.html", false, nullptr, A::proceed},
      {"tokens by the project's redirect", "https://velnor.app/app#access_token=a", true,
       "https://velnor.supabase.co/auth/v1/callback", A::proceed},
      {"tokens by another redirect", "https://velnor.app/app#access_token=a", true, "https://sites.google.com/x",
       A::cancel},
      {"tokens into a frame", "https://velnor.app/app#access_token=a", false, "https://velnor.supabase.co/x",
       A::cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Navigation response{.target = parse(c.target), .redirect = c.left != nullptr, .top_frame = c.top};
    // What a frame's response left is not known: only the top's chain is followed.
    if (c.left && c.top) response.redirected_from = parse(c.left);
    EXPECT_EQ(policy_.decide_response(response), c.expected);
  }
}

}  // namespace
}  // namespace velnor::shell
