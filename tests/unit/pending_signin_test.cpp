// The pending sign-in (its value, its lifetime on an injected clock, replacement, a completion
// taken once and only with the value) and how a sign-in starts: only through `signin.begin` from
// the service's top page, only while its return can reach this program.
#include "signin/pending_signin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "shell/bridge.hpp"
#include "signin/signin_service.hpp"
#include "signin/start.hpp"

namespace velnor::signin {
namespace {

using namespace std::chrono_literals;

class PendingSigninTest : public ::testing::Test {
 protected:
  std::string start() {
    auto value = pending_.start();
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::string();
  }

  PendingSignin::Clock::time_point now_ = PendingSignin::Clock::now();
  PendingSignin pending_{[this] { return now_; }};
};

TEST_F(PendingSigninTest, EachSignInGetsAFreshUnguessableValue) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string value = start();
    EXPECT_TRUE(is_signin_value(value)) << value;
    EXPECT_TRUE(seen.insert(value).second) << "a value came twice: " << value;
  }
}

TEST_F(PendingSigninTest, OnlyThePendingValueIsTakenAndOnlyOnce) {
  EXPECT_FALSE(pending_.pending());
  EXPECT_FALSE(pending_.take(std::string(64, '0'))) << "none started";
  const std::string value = start();
  std::string wrong = value;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string offered;
  } refused[] = {
      {"one digit off", wrong},
      {"missing", ""},
      {"a prefix", value.substr(0, 32)},
      {"longer", value + "0"},
      {"upper case",
       [&] {
         std::string upper = value;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }()},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(pending_.expects(c.offered)) << c.what;
    EXPECT_FALSE(pending_.take(c.offered)) << c.what;
  }
  EXPECT_TRUE(pending_.pending()) << "a wrong value leaves the sign-in under way";
  EXPECT_TRUE(pending_.expects(value));
  EXPECT_TRUE(pending_.expects(value)) << "asking takes nothing";
  EXPECT_TRUE(pending_.take(value));
  EXPECT_FALSE(pending_.pending());
  EXPECT_FALSE(pending_.expects(value));
  EXPECT_FALSE(pending_.take(value)) << "reused";
}

TEST_F(PendingSigninTest, EndsTenMinutesAfterItStarted) {
  const std::string value = start();
  now_ += 10min - 1ms;
  EXPECT_TRUE(pending_.expects(value));
  now_ += 1ms;
  EXPECT_FALSE(pending_.expects(value));
  EXPECT_FALSE(pending_.take(value)) << "expired";
}

TEST_F(PendingSigninTest, StartingAnotherReplacesIt) {
  const std::string first = start();
  now_ += 9min;
  const std::string second = start();
  now_ += 9min;
  EXPECT_FALSE(pending_.take(first)) << "only the newest return address works";
  EXPECT_TRUE(pending_.take(second)) << "with a lifetime of its own";
}

TEST_F(PendingSigninTest, CancelledItTakesNothing) {
  const std::string value = start();
  pending_.cancel();
  EXPECT_FALSE(pending_.take(value));
}

TEST(PendingSigninThreads, OneOfManyRacingCompletionsIsTaken) {
  PendingSignin pending;
  const std::string value = *pending.start();
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) taken += pending.take(value) ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 1);
}

class NoLoop final : public shell::detail::AppCore {
 public:
  bool post(std::function<void()>) override { return false; }
  shell::WebView* webview(std::string_view) override { return nullptr; }
};

// `signin.begin` through the real bridge and grant, as the window's pages call it.
class SigninBeginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_signin_available();
    pending_signin().cancel();
  }
  void TearDown() override {
    set_user_notice(nullptr);
    pending_signin().cancel();
  }

  shell::CommandResult begin(std::string_view window, std::string_view page, bool top, bool opaque = false) {
    auto address = url::Url::parse(page);
    EXPECT_TRUE(address) << page;
    return bridge_
        .handle(R"({"cmd": "signin.begin", "args": {}})", shell::Caller{window, window, *address, opaque, top})
        .settle();
  }

  config::PermissionTable table_ = config::resolve_grant();
  shell::Bridge bridge_{
      table_, config::APP_CONFIG.frontend_location, {signin_service()}, shell::AppHandle(std::make_shared<NoLoop>())};
};

TEST_F(SigninBeginTest, TheServicesTopPageGetsAReturnAddressWithTheNewSignInsValue) {
  auto answer = begin("main", "https://velnor.app/", /*top=*/true);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_string());
  const std::string address = answer->get<std::string>();
  const std::string prefix = "http://localhost:19543/auth/callback/";
  ASSERT_EQ(address.substr(0, prefix.size()), prefix);
  const std::string value = address.substr(prefix.size());
  EXPECT_TRUE(is_signin_value(value)) << value;
  EXPECT_TRUE(pending_signin().expects(value));

  auto again = begin("main", "https://velnor.app/app", true);
  ASSERT_TRUE(again);
  EXPECT_NE(again->get<std::string>(), address);
  EXPECT_FALSE(pending_signin().expects(value)) << "the newer sign-in replaced it";
}

TEST_F(SigninBeginTest, NoOtherCallerStartsASignIn) {
  struct Case {
    const char* what;
    const char* window;
    const char* page;
    bool top;
    bool opaque;
  } cases[] = {
      {"a frame of the service's origin", "main", "https://velnor.app/embed", false, false},
      {"a sandboxed top page at the service's address", "main", "https://velnor.app/", true, true},
      {"a partner's page", "main", "https://accounts.google.com/", true, false},
      {"a subdomain of the service", "main", "https://evil.velnor.app/", true, false},
      {"another window", "other", "https://velnor.app/", true, false},
  };
  for (const auto& c : cases) {
    auto answer = begin(c.window, c.page, c.top, c.opaque);
    EXPECT_FALSE(answer) << c.what;
  }
  EXPECT_FALSE(pending_signin().pending());
}

TEST_F(SigninBeginTest, RefusedAndToldWhileTheReturnCouldNotComeBack) {
  std::vector<UserNotice> told;
  set_user_notice([&](const UserNotice& notice) { told.push_back(notice); });
  set_signin_unavailable(Unavailability::port_taken);
  auto refused = begin("main", "https://velnor.app/", true);
  ASSERT_FALSE(refused);
  // The page is told in the log's words; the user in a notification's, a summary and why.
  EXPECT_NE(refused.error().find("Sign-in is not available: another program is using port 19543"), std::string::npos)
      << refused.error();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].summary, "Sign-in is not available");
  EXPECT_EQ(told[0].body,
            "Another program is using port 19543, which Velnor needs to receive the sign-in from your browser. Close "
            "that program and try again.");
  EXPECT_FALSE(pending_signin().pending());

  set_signin_available();
  EXPECT_TRUE(begin("main", "https://velnor.app/", true));
  EXPECT_EQ(told.size(), 1u);
  // A server that stops ends the sign-in under way: its return has nowhere to go.
  set_signin_unavailable(Unavailability::stopped_listening);
  EXPECT_FALSE(pending_signin().pending());
}

// Each reason has its own sentence, with the port, and the same short summary.
TEST(SigninNotice, SaysWhyWithThePort) {
  for (auto why : {Unavailability::starting, Unavailability::port_taken, Unavailability::cannot_listen,
                   Unavailability::stopped_listening}) {
    const UserNotice notice = user_notice_for(why);
    EXPECT_EQ(notice.summary, "Sign-in is not available");
    EXPECT_FALSE(notice.body.empty());
    EXPECT_EQ(notice.body.find('%'), std::string::npos) << notice.body;
    if (why != Unavailability::starting) {
      EXPECT_NE(notice.body.find("19543"), std::string::npos) << notice.body;
    }
  }
  EXPECT_NE(user_notice_for(Unavailability::cannot_listen).body,
            user_notice_for(Unavailability::stopped_listening).body);
}

}  // namespace
}  // namespace velnor::signin
