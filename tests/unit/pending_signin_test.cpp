// The pending sign-in (its lifetime on an injected clock, replacement, a completion taken once)
// and which addresses given to the system browser start a sign-in or are refused.
#include "signin/pending_signin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "signin/browser_hand_off.hpp"

namespace velnor::signin {
namespace {

using namespace std::chrono_literals;

class PendingSigninTest : public ::testing::Test {
 protected:
  PendingSignin::Clock::time_point now_ = PendingSignin::Clock::now();
  PendingSignin pending_{[this] { return now_; }};
};

TEST_F(PendingSigninTest, NothingIsPendingUntilASignInStarts) {
  EXPECT_FALSE(pending_.is_open());
  EXPECT_FALSE(pending_.take());
  pending_.start();
  EXPECT_TRUE(pending_.is_open());
}

TEST_F(PendingSigninTest, ACompletionIsTakenOnce) {
  pending_.start();
  EXPECT_TRUE(pending_.is_open());
  EXPECT_TRUE(pending_.is_open()) << "asking takes nothing";
  EXPECT_TRUE(pending_.take());
  EXPECT_FALSE(pending_.is_open());
  EXPECT_FALSE(pending_.take());
  pending_.start();
  EXPECT_TRUE(pending_.take()) << "the next sign-in takes its own completion";
}

TEST_F(PendingSigninTest, EndsTenMinutesAfterItStarted) {
  pending_.start();
  now_ += 10min - 1ms;
  EXPECT_TRUE(pending_.is_open());
  now_ += 1ms;
  EXPECT_FALSE(pending_.is_open());
  EXPECT_FALSE(pending_.take());
}

TEST_F(PendingSigninTest, StartingAnotherReplacesItWithAFreshLifetime) {
  pending_.start();
  now_ += 9min;
  pending_.start();
  now_ += 9min;
  EXPECT_TRUE(pending_.is_open());
  EXPECT_TRUE(pending_.take());
  EXPECT_FALSE(pending_.take()) << "two starts are still one sign-in";
}

TEST_F(PendingSigninTest, CancelledItTakesNothing) {
  pending_.start();
  pending_.cancel();
  EXPECT_FALSE(pending_.is_open());
  EXPECT_FALSE(pending_.take());
}

TEST(PendingSigninThreads, OneOfManyRacingCompletionsIsTaken) {
  PendingSignin pending;
  pending.start();
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) taken += pending.take() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 1);
}

TEST(StartsSignin, OnlyTheProvidersAddressThatReturnsToTheCallbackPage) {
  struct Case {
    const char* address;
    bool starts;
  } cases[] = {
      {"https://velnor-test.supabase.co/auth/v1/authorize?provider=google&redirect_to="
       "http%3A%2F%2Flocalhost%3A19543%2Fauth%2Fcallback",
       true},
      {"https://accounts.google.com/o/oauth2/auth?client_id=x&redirect_to="
       "http://localhost:19543/auth/callback&prompt=select_account",
       true},
      {"https://accounts.google.com/o/oauth2/v2/auth?redirect_uri=http%3A%2F%2Flocalhost%3A19543"
       "%2Fauth%2Fcallback",
       true},
      {"https://supabase.co/auth/v1/authorize?redirect%5Fto=http://localhost:19543/auth/callback",
       true},  // the name decoded as the provider decodes it
      {"https://a.b.supabase.co/x?a=1&&redirect_to=http://localhost:19543/auth/callback&b", true},
      // Not the provider.
      {"http://velnor-test.supabase.co/authorize?redirect_to=http://localhost:19543/auth/callback",
       false},
      {"https://evil.example/?redirect_to=http://localhost:19543/auth/callback", false},
      {"https://notsupabase.co/?redirect_to=http://localhost:19543/auth/callback", false},
      {"https://supabase.co.evil.example/?redirect_to=http://localhost:19543/auth/callback", false},
      {"https://google.com/?redirect_uri=http://localhost:19543/auth/callback", false},
      // Not returning to the callback page.
      {"https://velnor-test.supabase.co/auth/v1/authorize?provider=google", false},
      {"https://velnor-test.supabase.co/auth/v1/authorize?redirect_to=https://velnor.app/app",
       false},
      {"https://velnor-test.supabase.co/a?redirect_to=http://localhost:19543/auth/callback/x",
       false},
      {"https://velnor-test.supabase.co/a?redirect_to=http://localhost:19544/auth/callback", false},
      {"https://velnor-test.supabase.co/a?redirect_too=http://localhost:19543/auth/callback", false},
      {"https://velnor-test.supabase.co/a#redirect_to=http://localhost:19543/auth/callback", false},
  };
  for (const auto& c : cases) {
    const auto address = url::Url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(starts_signin(*address), c.starts) << c.address;
  }
}

constexpr const char* PROVIDER =
    "https://accounts.google.com/o/oauth2/auth?redirect_to=http://localhost:19543/auth/callback";

TEST(BrowserHandOff, ASignInIsRefusedWhileItCouldNotComeBackAndTheUserIsTold) {
  std::vector<std::string> told;
  set_user_notice([&](const std::string& why) { told.push_back(why); });
  pending_signin().cancel();

  set_signin_unavailable("Sign-in is not available: another program is using port 19543");
  auto refused = check_browser_hand_off(std::string_view(PROVIDER));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sign-in is not available: another program is using port 19543");
  EXPECT_EQ(told, std::vector<std::string>{refused.error()});
  // Other addresses go to the browser as ever, and nobody is told anything.
  EXPECT_TRUE(check_browser_hand_off(std::string_view("https://velnor.app/help")));
  EXPECT_TRUE(check_browser_hand_off(std::string_view("mailto:a@b.example")));
  EXPECT_TRUE(check_browser_hand_off(std::string_view("not a URL")));
  EXPECT_EQ(told.size(), 1u);

  set_signin_available();
  EXPECT_TRUE(check_browser_hand_off(std::string_view(PROVIDER)));
  EXPECT_EQ(told.size(), 1u);
  set_user_notice(nullptr);
}

TEST(BrowserHandOff, OnlyASignInGivenToTheBrowserBecomesPending) {
  set_signin_available();
  pending_signin().cancel();
  note_browser_hand_off(std::string_view("https://velnor.app/?redirect_to=http://localhost:19543/auth/callback"));
  note_browser_hand_off(std::string_view("not a URL"));
  EXPECT_FALSE(pending_signin().is_open());
  note_browser_hand_off(std::string_view(PROVIDER));
  EXPECT_TRUE(pending_signin().is_open());
  // A server that stops ends the sign-in under way: its return has nowhere to go.
  set_signin_unavailable("Sign-in is not available: Velnor stopped listening on port 19543");
  EXPECT_FALSE(pending_signin().is_open());
  pending_signin().cancel();
}

}  // namespace
}  // namespace velnor::signin
