// One web view's controller on a played engine, window and loop: the engine's events given as
// neutral values reach the real rules (the navigation extension, the bridge with a grant, the
// recovery limits), and what the controller asks back is read off the fakes. Every rule a backend
// used to write for itself is here once.
#include "shell/view_controller.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "fake_engine.hpp"
#include "navigation/allow_list.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeDownload;
using testing::FakeEngine;
using testing::FakeLoop;
using testing::FakeWindow;
using testing::RecordingDesktop;

const std::string HOME(config::APP_CONFIG.frontend_location);  // "https://velnor.app/"
const std::string HOME_ORIGIN = HOME.substr(0, HOME.size() - 1);
const std::string PROJECT = "https://" + std::string(build::SUPABASE_PROJECT_HOST);
const std::string USER_CONTENT = "https://storage." + std::string(build::GOOGLE_API_DOMAIN);
const std::string TOKENS = HOME + "app#access_token=t&refresh_token=r";

// What `f` wrote to the console, both streams.
template <class F>
std::string lines_of(F&& f) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  f();
  std::string out = ::testing::internal::GetCapturedStdout();
  return out + ::testing::internal::GetCapturedStderr();
}

class Core final : public detail::AppCore {
 public:
  explicit Core(FakeLoop& loop) : loop_(loop) {}
  bool post(std::function<void()> task) override { return loop_.post(std::move(task)); }
  WebView* webview(std::string_view) override { return view; }
  WebView* view = nullptr;

 private:
  FakeLoop& loop_;
};

// A reply that writes down what it was answered, and whether it was let go unanswered.
struct Replies {
  std::vector<CommandResult> answers;
  int dropped = 0;
};
class RecordedReply final : public PageReply {
 public:
  explicit RecordedReply(Replies& replies) : replies_(replies) {}
  ~RecordedReply() override {
    if (!answered_) ++replies_.dropped;
  }
  void answer(const CommandResult& result) override {
    answered_ = true;
    replies_.answers.push_back(result);
  }

 private:
  Replies& replies_;
  bool answered_ = false;
};

std::string call_envelope(const std::string& page, const std::string& cmd, bool top = true,
                          const std::string& origin = "") {
  auto parsed = url::Url::parse(page);
  const json payload{{"id", 1}, {"cmd", cmd}, {"args", json::object()}};
  return json{{"url", page},
              {"origin", origin.empty() && parsed ? std::string(parsed->origin()) : origin},
              {"top", top},
              {"payload", payload.dump()}}
      .dump();
}
std::string report_envelope(const std::string& origin, bool top) {
  return json{{"url", origin + "/"}, {"origin", origin}, {"top", top}, {"started", true}}.dump();
}

class ViewControllerTest : public ::testing::Test {
 protected:
  ViewControllerTest() {
    table_.allowed_commands["probe.echo"] = {"main"};
    table_.allowed_commands["probe.slow"] = {"main"};
    HostService probe{"probe", "window.__probe = true;", {}};
    probe.commands["echo"] = [](const Invocation& inv) -> Answer {
      return Json{{"page", std::string(inv.caller.page.href())}, {"top", inv.caller.top_frame}};
    };
    probe.commands["slow"] = [](const Invocation&) -> Answer {
      return OffLoop{[] { return LoopStep([] { return CommandResult(Json("done")); }); }};
    };
    bridge_ = std::make_unique<Bridge>(table_, HOME, std::vector<HostService>{probe}, AppHandle(core_));
    services_.config = &config::APP_CONFIG;
    services_.extensions = &extensions_;
    services_.policy = &policy_;
    services_.bridge = bridge_.get();
    services_.loop = &loop_;
    services_.desktop = desktop_;
    services_.new_document = [this](std::string_view label) { new_documents_.emplace_back(label); };
    make();
  }

  void make(EngineTraits traits = {}, const config::WindowConfig& window = config::APP_CONFIG.window,
            WindowStateKeeper* keeper = nullptr) {
    view_.reset();
    view_ = std::make_unique<ViewController>(window, engine_, window_, traits, services_, keeper);
    core_->view = view_.get();
    view_->on_ready();
  }

  // The window shows a page of the service, as after its first load.
  void on_service_page(const std::string& address = HOME + "app") {
    engine_.shown = address;
    view_->on_committed();
    view_->on_relay_message(report_envelope(HOME_ORIGIN, true), nullptr);
  }

  NavigationVerdict navigate(const std::string& address, NavigationCause cause = NavigationCause::other,
                             bool gesture = false, std::optional<bool> top = std::nullopt, bool redirect = false,
                             std::optional<std::uint64_t> id = std::nullopt) {
    return view_->on_navigation({.address = address,
                                 .cause = cause,
                                 .user_gesture = gesture,
                                 .redirect = redirect,
                                 .top_frame = top,
                                 .id = id});
  }

  FakeLoop loop_;
  FakeEngine engine_;
  FakeWindow window_;
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  std::shared_ptr<Core> core_ = std::make_shared<Core>(loop_);
  config::PermissionTable table_;
  std::unique_ptr<Bridge> bridge_;
  std::vector<std::string> page_loads_, new_documents_;
  std::vector<Extension> extensions_{
      {"navigation", [](WebView&, const Navigation& n) { return navigation::is_navigation_allowed(n.target); },
       [this](WebView&, const PageLoadEvent& e) {
         page_loads_.push_back(std::string(e.phase == LoadPhase::started ? "started " : "finished ") +
                               std::string(e.url.href()));
       }}};
  NavigationPolicy policy_{extensions_, HOME};
  ViewServices services_;
  std::unique_ptr<ViewController> view_;
};

// ---- navigation ----

TEST_F(ViewControllerTest, TheFirstPageIsTheProgramsOwnLoadOnceTheEngineIsReady) {
  config::WindowConfig settings = config::APP_CONFIG.window;
  settings.page = "board.html";
  view_ = std::make_unique<ViewController>(settings, engine_, window_, EngineTraits{}, services_);
  view_->start();
  EXPECT_TRUE(engine_.navigated.empty());  // not before the engine can
  EXPECT_FALSE(view_->ready());
  view_->on_ready();
  EXPECT_EQ(engine_.navigated, std::vector<std::string>{HOME + "board.html"});
  EXPECT_EQ(start_address(config::APP_CONFIG, config::APP_CONFIG.window), HOME);  // "index.html": the root
}

TEST_F(ViewControllerTest, EachNavigationIsJudgedByTheRulesAndTheUsersClicksGoOutside) {
  on_service_page();
  using C = NavigationCause;
  struct Case {
    std::string target;
    C cause;
    bool gesture;
    std::optional<bool> top;
    NavigationVerdict verdict;
    bool outside;
  } cases[] = {
      {HOME + "app/settings", C::other, false, true, NavigationVerdict::proceed, false},
      {"https://evil.example/x", C::other, false, true, NavigationVerdict::cancel, false},  // a script opens nothing
      {"https://evil.example/x", C::link, true, true, NavigationVerdict::cancel, true},     // the user's link leaves
      {"https://evil.example/frame", C::other, false, false, NavigationVerdict::cancel, false},
      {HOME + "embed", C::other, false, false, NavigationVerdict::proceed, false},
      // A partner's user content: refused at the top, the user's click to it opened outside, a
      // frame of it allowed.
      {USER_CONTENT + "/bucket/x.html", C::other, false, true, NavigationVerdict::cancel, false},
      {USER_CONTENT + "/bucket/x.html", C::link, true, true, NavigationVerdict::cancel, true},
      {USER_CONTENT + "/bucket/x.html", C::other, false, false, NavigationVerdict::proceed, false},
      {USER_CONTENT + "/bucket/x.html", C::other, false, std::nullopt, NavigationVerdict::proceed, false},
      // An export of the service's own page becomes a download.
      {"blob:" + HOME_ORIGIN + "/4f1c", C::link, true, true, NavigationVerdict::download, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    desktop_->opened.clear();
    EXPECT_EQ(navigate(c.target, c.cause, c.gesture, c.top), c.verdict);
    EXPECT_EQ(desktop_->opened, c.outside ? std::vector<std::string>{c.target} : std::vector<std::string>{});
  }
}

TEST_F(ViewControllerTest, AnAddressThatIsNotAURLIsRefusedWithALineThatShowsNothingOfIt) {
  const std::string secret = "https://velnor.app:99999/#access_token=\xC3\xA9secret";
  std::string lines = lines_of([&] {
    EXPECT_EQ(navigate(secret, NavigationCause::link, true, true), NavigationVerdict::cancel);
    view_->on_new_window(secret, true);
    EXPECT_EQ(view_->on_response(secret, true), NavigationVerdict::cancel);
  });
  const std::string line =
      "[Velnor] Refused an address that is not a valid URL, of " + std::to_string(secret.size()) + " bytes\n";
  EXPECT_EQ(lines, line + line + line);
  EXPECT_TRUE(desktop_->opened.empty());
}

TEST_F(ViewControllerTest, AnExportIsRefusedWhereTheEngineCannotSaveANavigation) {
  make(EngineTraits{.saves_navigations = false});
  on_service_page();
  std::string lines = lines_of([&] {
    EXPECT_EQ(navigate("blob:" + HOME_ORIGIN + "/4f1c", NavigationCause::link, true, true), NavigationVerdict::cancel);
  });
  EXPECT_NE(lines.find("Refused to show an export in the window: blob:" + HOME_ORIGIN + "/4f1c"), std::string::npos)
      << lines;
}

// Tokens enter the window only by the program's own hand-off, or at the end of a redirect that
// leaves a sign-in host.
TEST_F(ViewControllerTest, SignInMaterialIsTakenOnlyFromTheProgramsHandOffOrASignInsRedirect) {
  on_service_page();
  // The hand-off: the program asked for it, whatever the engine calls it (WebView2 says its own
  // API's navigations are the user's).
  view_->navigate(*url::Url::parse(TOKENS));
  EXPECT_EQ(engine_.navigated.back(), TOKENS);
  EXPECT_EQ(navigate(TOKENS, NavigationCause::link, true, true, false, 7), NavigationVerdict::proceed);
  // Asked once, taken once: the same address again is a page's.
  EXPECT_EQ(navigate(TOKENS, NavigationCause::other, false, true), NavigationVerdict::cancel);
  // A link, a script, a frame, a redirect of the service itself.
  EXPECT_EQ(navigate(TOKENS, NavigationCause::link, true, true), NavigationVerdict::cancel);
  EXPECT_EQ(navigate(TOKENS, NavigationCause::other, false, false), NavigationVerdict::cancel);
  EXPECT_EQ(navigate(HOME + "start", NavigationCause::other, false, true, false, 9), NavigationVerdict::proceed);
  EXPECT_EQ(navigate(TOKENS, NavigationCause::other, false, true, true, 9), NavigationVerdict::cancel);
  // A redirect leaving the service's Supabase project, told by the navigation's id ...
  EXPECT_EQ(navigate(PROJECT + "/auth/v1/authorize?provider=google", NavigationCause::link, true, true, false, 11),
            NavigationVerdict::proceed);
  EXPECT_EQ(navigate(TOKENS, NavigationCause::other, false, true, true, 11), NavigationVerdict::proceed);
  // ... or by the engine itself.
  EXPECT_EQ(
      view_->on_navigation(
          {.address = TOKENS, .redirect = true, .top_frame = true, .redirected_from = PROJECT + "/auth/v1/callback"}),
      NavigationVerdict::proceed);
  // The program's own load that the rules refuse is refused, never sent to the browser as a click.
  view_->navigate(*url::Url::parse("https://evil.example/"));
  EXPECT_EQ(navigate("https://evil.example/", NavigationCause::link, true, true), NavigationVerdict::cancel);
  EXPECT_TRUE(desktop_->opened.empty());
}

// An engine that says which load is the top's only at its response (WebKit): the top's rule and
// the sign-in material's there, with the redirect read off the top load's own requests.
TEST_F(ViewControllerTest, AResponseForTheTopIsJudgedWithWhatItsRequestsLeft) {
  on_service_page();
  EXPECT_EQ(view_->on_response(USER_CONTENT + "/bucket/x.html", true), NavigationVerdict::cancel);
  EXPECT_EQ(view_->on_response(USER_CONTENT + "/bucket/x.html", false), NavigationVerdict::proceed);
  EXPECT_EQ(view_->on_response(TOKENS, true), NavigationVerdict::cancel);
  view_->navigate(*url::Url::parse(TOKENS));
  EXPECT_EQ(navigate(TOKENS), NavigationVerdict::proceed);
  view_->on_top_load_started();
  view_->on_top_request(std::nullopt);
  EXPECT_EQ(view_->on_response(TOKENS, true), NavigationVerdict::proceed);
  view_->on_top_load_started();
  view_->on_top_request(std::string_view(PROJECT + "/auth/v1/callback"));
  EXPECT_EQ(view_->on_response(TOKENS, true), NavigationVerdict::proceed);
  view_->on_top_request(std::string_view(HOME + "login"));
  EXPECT_EQ(view_->on_response(TOKENS, true), NavigationVerdict::cancel);
}

TEST_F(ViewControllerTest, ANewWindowOpensOutsideOnlyShortlyAfterTheUsersInput) {
  on_service_page();
  const std::string provider = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x";
  view_->on_new_window(provider, /*user_gesture=*/true);
  window_.since_input = 3s;
  view_->on_new_window(provider + "&again", false);
  window_.since_input = 30s;
  view_->on_new_window(provider + "&late", false);
  view_->on_new_window("https://evil.example/", true);
  view_->on_new_window("javascript:alert(1)", true);
  EXPECT_EQ(desktop_->opened, (std::vector<std::string>{provider, provider + "&again"}));
}

TEST_F(ViewControllerTest, WhatCannotLeaveIsSaid) {
  on_service_page();
  desktop_->refuse = true;
  std::string lines = lines_of([&] { navigate("https://evil.example/a", NavigationCause::link, true, true); });
  EXPECT_NE(lines.find("Could not open https://evil.example/a: no default program"), std::string::npos) << lines;
  services_.desktop = nullptr;
  lines = lines_of([&] { navigate("https://evil.example/b", NavigationCause::link, true, true); });
  EXPECT_NE(lines.find("Nothing opens addresses outside the program; dropped https://evil.example/b"),
            std::string::npos)
      << lines;
}

// ---- page loads and frames ----

TEST_F(ViewControllerTest, PageLoadsReachTheHooksAndANewDocumentStartsAfresh) {
  engine_.shown = HOME + "app";
  view_->on_load_started();
  view_->on_committed();
  view_->on_load_finished();
  EXPECT_EQ(page_loads_, (std::vector<std::string>{"started " + HOME + "app", "finished " + HOME + "app"}));
  EXPECT_EQ(new_documents_, std::vector<std::string>{"main"});
  engine_.shown = "";  // a failed load finishes with no address
  view_->on_load_finished();
  EXPECT_EQ(page_loads_.size(), 2u);

  engine_.shown = HOME + "app";
  // The frames' reports decide what a request no engine traces to a frame may do.
  view_->on_relay_message(report_envelope(HOME_ORIGIN, true), nullptr);
  EXPECT_TRUE(view_->on_permission({.kind = "clipboard", .clipboard_read = true}));
  view_->on_relay_message(report_envelope("https://evil.example", false), nullptr);
  EXPECT_FALSE(view_->on_permission({.kind = "clipboard", .clipboard_read = true}));
  view_->on_committed();
  view_->on_relay_message(report_envelope(HOME_ORIGIN, true), nullptr);
  EXPECT_TRUE(view_->on_permission({.kind = "clipboard", .clipboard_read = true}));
  // A frame the engine names counts from its navigation, whatever its relay says or leaves unsaid.
  EXPECT_EQ(navigate("https://accounts.google.com/frame", NavigationCause::other, false, false),
            NavigationVerdict::proceed);
  EXPECT_FALSE(view_->on_permission({.kind = "clipboard", .clipboard_read = true}));
}

TEST_F(ViewControllerTest, PermissionsAreGrantedByTheRuleAndEveryRefusalIsSaid) {
  on_service_page();
  std::string lines = lines_of([&] {
    EXPECT_FALSE(view_->on_permission({.kind = "location"}));
    EXPECT_FALSE(view_->on_permission({.kind = "clipboard", .clipboard_read = true, .asker = "https://evil.example/"}));
  });
  EXPECT_NE(lines.find("[Velnor] Refused a permission request (location) from https://velnor.app/app\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Refused a permission request (clipboard) from https://evil.example/"), std::string::npos)
      << lines;
}

// ---- page calls ----

TEST_F(ViewControllerTest, PageCallsAreAnsweredAsTheirFrameIsAndReportsAreTaken) {
  on_service_page();
  Replies replies;
  view_->on_relay_message(call_envelope(HOME + "app", "probe.echo"), std::make_unique<RecordedReply>(replies));
  ASSERT_EQ(replies.answers.size(), 1u);
  ASSERT_TRUE(replies.answers[0]);
  EXPECT_EQ(*replies.answers[0], (json{{"page", HOME + "app"}, {"top", true}}));
  // A frame of the service inside it is answered as a frame.
  view_->on_relay_message(call_envelope(HOME + "embed", "probe.echo", false), std::make_unique<RecordedReply>(replies));
  EXPECT_EQ(*replies.answers[1], (json{{"page", HOME + "embed"}, {"top", false}}));
  // Another site's frame, whatever it says of itself, and anything the relay never sends.
  view_->on_relay_message(call_envelope("https://evil.example/w", "probe.echo", false, HOME_ORIGIN),
                          std::make_unique<RecordedReply>(replies));
  EXPECT_FALSE(replies.answers[2]);
  view_->on_relay_message("{\"junk\":1}", std::make_unique<RecordedReply>(replies));
  EXPECT_FALSE(replies.answers[3]);
  // A frame report is answered with nothing.
  view_->on_relay_message(report_envelope(HOME_ORIGIN, false), std::make_unique<RecordedReply>(replies));
  EXPECT_EQ(*replies.answers[4], Json(nullptr));
  // Inside another site's top document, even a service frame is refused.
  view_->on_committed();
  view_->on_relay_message(report_envelope("https://accounts.google.com", true), nullptr);
  view_->on_relay_message(call_envelope(HOME + "embed", "probe.echo", false), std::make_unique<RecordedReply>(replies));
  EXPECT_FALSE(replies.answers[5]);
  EXPECT_EQ(replies.dropped, 0);
}

// An engine without a world of the host's (WebView2): the envelope is made from what it says.
TEST(EngineEnvelope, TakesTheEnginesWordAndOfTheMessagesOnlyAnOpaqueOrigin) {
  auto call = envelope_from_engine(HOME + "app", true, false, std::string("{}"));
  ASSERT_TRUE(call);
  const auto& made = std::get<CallEnvelope>(*call);
  EXPECT_EQ(made.page.href(), HOME + "app");
  EXPECT_FALSE(made.opaque_origin);
  EXPECT_TRUE(made.top_frame);
  EXPECT_TRUE(std::get<CallEnvelope>(*envelope_from_engine(HOME, false, true, std::string("{}"))).opaque_origin);
  EXPECT_FALSE(envelope_from_engine("not a url", true, false, std::string("{}")));
  auto report = envelope_from_engine("https://evil.example/x", false, false, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(std::get<FrameReport>(*report).origin, "https://evil.example");
  EXPECT_EQ(std::get<FrameReport>(*envelope_from_engine("about:srcdoc", false, false, std::nullopt)).origin, "null");
  EXPECT_EQ(std::get<FrameReport>(*envelope_from_engine(HOME, true, true, std::nullopt)).origin, "null");
}

TEST_F(ViewControllerTest, ALaterAnswerGoesOnlyToTheDocumentThatAsked) {
  WorkerPool workers([this](WorkerPool::Task task) { return loop_.post(std::move(task)); }, 1, 4);
  services_.workers = &workers;
  on_service_page();
  Replies replies;
  view_->on_relay_message(call_envelope(HOME + "app", "probe.slow"), std::make_unique<RecordedReply>(replies));
  EXPECT_TRUE(replies.answers.empty());  // worked out off the loop
  loop_.wait_and_run();
  ASSERT_EQ(replies.answers.size(), 1u);
  EXPECT_EQ(*replies.answers[0], Json("done"));

  view_->on_relay_message(call_envelope(HOME + "app", "probe.slow"), std::make_unique<RecordedReply>(replies));
  view_->on_committed();  // the page moved on before the answer was ready
  loop_.wait_and_run();
  EXPECT_EQ(replies.answers.size(), 1u);
  EXPECT_EQ(replies.dropped, 1);
}

// ---- keys ----

TEST(WindowKeys, EachKeyAndItsModifiers) {
  using K = WindowKey;
  using A = KeyAction;
  struct Case {
    KeyStroke press;
    bool zoom_keys;
    A action;
  } cases[] = {
      {{K::plus, true}, true, A::zoom_in},
      {{K::plus, true, true}, true, A::zoom_in},  // plus needs Shift on many layouts
      {{K::minus, true}, true, A::zoom_out},
      {{K::zero, true}, true, A::zoom_reset},
      {{K::zero, true, true}, true, A::none},
      {{K::plus, true}, false, A::none},  // the window's configuration has no zoom keys
      {{K::zero, true}, false, A::none},
      {{K::plus}, true, A::none},
      {{K::plus, true, false, true}, true, A::none},
      {{K::f5}, true, A::reload},
      {{K::f5, true}, true, A::none},
      {{K::r, true}, true, A::reload},
      {{K::r, true, true}, true, A::none},
      {{K::r}, true, A::none},
      {{K::p, true}, true, A::print},
      {{K::p, true, true}, true, A::none},
      {{K::p, true, false, false, true}, true, A::none},  // Super+Ctrl+P is the desktop's
      {{K::f11}, true, A::full_screen},
      {{K::f11, false, false, true}, true, A::none},
      {{K::f, true}, true, A::find},
      {{K::f, true, true}, true, A::none},
      {{K::f}, true, A::none},  // typed into the page
      {{K::w, true}, true, A::close_window},
      {{K::w, true, false, true}, true, A::none},
      {{K::q, true}, true, A::quit},
      {{K::q, true, true}, true, A::none},
      {{K::q, true, false, false, true}, true, A::none},
      {{K::a, true, true}, false, A::about},  // whatever the zoom keys
      {{K::a, true}, true, A::none},          // Ctrl+A selects all in the page
      {{K::a, true, true, true}, true, A::none},
      {{K::a, false, true}, true, A::none},
      {{K::other, true}, true, A::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.press.key));
    EXPECT_EQ(window_key_action(c.press, c.zoom_keys), c.action);
  }
}

TEST_F(ViewControllerTest, TheWindowsKeysActOnTheEngineAndTheWindow) {
  on_service_page();
  EXPECT_TRUE(view_->on_key({WindowKey::plus, true}));
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 1.1);
  EXPECT_TRUE(view_->on_key({WindowKey::plus, true}));
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 1.25);
  EXPECT_TRUE(view_->on_key({WindowKey::minus, true}));
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 1.1);
  EXPECT_TRUE(view_->on_key({WindowKey::zero, true}));
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 1.0);
  EXPECT_TRUE(view_->on_key({WindowKey::f5}));
  EXPECT_TRUE(view_->on_key({WindowKey::r, true}));
  EXPECT_EQ(engine_.reloads, 2);
  EXPECT_TRUE(view_->on_key({WindowKey::p, true}));
  EXPECT_EQ(engine_.prints, 1);
  engine_.can_print = false;  // the engine's own handling has the key then
  EXPECT_FALSE(view_->on_key({WindowKey::p, true}));
  EXPECT_TRUE(view_->on_key({WindowKey::f11}));
  EXPECT_TRUE(window_.full_screen);
  EXPECT_TRUE(view_->on_key({WindowKey::f11}));
  EXPECT_FALSE(window_.full_screen);
  window_.can_full_screen = false;
  EXPECT_FALSE(view_->on_key({WindowKey::f11}));
  EXPECT_FALSE(view_->on_key({WindowKey::other, true}));

  EXPECT_TRUE(view_->on_key({WindowKey::f, true}));
  EXPECT_EQ(engine_.finds, 1);
  engine_.can_find = false;  // no find of the engine's: the key goes on to the page
  EXPECT_FALSE(view_->on_key({WindowKey::f, true}));
  EXPECT_TRUE(view_->on_key({WindowKey::w, true}));
  EXPECT_EQ(window_.closes, 1);
  int quits = 0;
  services_.quit = [&] { ++quits; };
  EXPECT_TRUE(view_->on_key({WindowKey::q, true}));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(window_.closes, 1);  // the application's, not this window's alone
  EXPECT_TRUE(view_->on_key({WindowKey::a, true, true}));
  ASSERT_EQ(window_.abouts.size(), 1u);
  const About& about = window_.abouts.front();
  EXPECT_EQ(about.title, "About Velnor");
  EXPECT_EQ(about.name, "Velnor");
  EXPECT_EQ(about.version, config::APP_CONFIG.identity.version);
  EXPECT_EQ(about.version_line, "Version " + std::string(config::APP_CONFIG.identity.version));
  EXPECT_EQ(about.comments, config::APP_CONFIG.package.description);
  EXPECT_EQ(about.website, HOME);
  EXPECT_NE(about.licence.find("all rights reserved"), std::string::npos);
  ASSERT_TRUE(about.open_website);
  about.open_website();  // through the one desktop
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{HOME});

  services_.quit = nullptr;
  config::WindowConfig fixed = config::APP_CONFIG.window;
  fixed.closable = false;
  make({}, fixed);
  EXPECT_FALSE(view_->on_key({WindowKey::w, true}));  // a window that may not close: the page's key
  EXPECT_FALSE(view_->on_key({WindowKey::q, true}));  // nothing to quit with
  EXPECT_EQ(window_.closes, 1);

  config::WindowConfig no_zoom = config::APP_CONFIG.window;
  no_zoom.zoom_hotkeys = false;
  make({}, no_zoom);
  EXPECT_FALSE(view_->on_key({WindowKey::plus, true}));
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 1.0);
}

TEST_F(ViewControllerTest, ThePagesZoomIsKeptWithTheWindowsPlace) {
  const auto folder = std::filesystem::temp_directory_path() / ("velnor-controller-zoom-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const auto file = folder / "window.json";
  ASSERT_TRUE(save_window_state(file, {1000, 700, 10, 20, false, 1.25}));
  WindowStateKeeper keeper(loop_, file);
  ASSERT_TRUE(keeper.restore({}, 800, 600));
  make({}, config::APP_CONFIG.window, &keeper);
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 1.25);  // the page opens as it was left
  on_service_page();
  EXPECT_TRUE(view_->on_key({WindowKey::plus, true}));
  loop_.advance(WINDOW_STATE_SAVE_DELAY);
  auto saved = load_window_state(file);
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(**saved, (WindowState{1000, 700, 10, 20, false, 1.5}));
  EXPECT_TRUE(view_->on_key({WindowKey::zero, true}));
  keeper.closing({1100, 700, 10, 20, true});  // the window's own state keeps the view's zoom
  EXPECT_EQ(**load_window_state(file), (WindowState{1100, 700, 10, 20, true, 1.0}));
  // A view made again (its engine lost it) has the zoom the page had.
  EXPECT_TRUE(view_->on_key({WindowKey::minus, true}));
  engine_.zoom_level = 1.0;
  view_->on_ready();
  EXPECT_DOUBLE_EQ(engine_.zoom_level, 0.9);
  std::filesystem::remove_all(folder);
}

// ---- recovery ----

TEST_F(ViewControllerTest, ACrashedPageIsLoadedAgainThreeTimesAMinuteThenThePageStoppedPage) {
  on_service_page(HOME + "app/map");
  std::string lines = lines_of([&] {
    for (int i = 0; i < 3; ++i) view_->on_page_gone(PageGone::crashed);
  });
  EXPECT_EQ(engine_.navigated, std::vector<std::string>(3, HOME + "app/map"));
  EXPECT_NE(lines.find("[Velnor] The page's web process crashed; loading https://velnor.app/app/map again\n"),
            std::string::npos)
      << lines;
  // Each is the program's own load.
  EXPECT_EQ(navigate(HOME + "app/map"), NavigationVerdict::proceed);
  lines = lines_of([&] { view_->on_page_gone(PageGone::crashed); });
  EXPECT_EQ(lines,
            "[Velnor] The page's web process crashed again; showing the page-stopped page for "
            "https://velnor.app/app/map\n");
  ASSERT_EQ(engine_.pages.size(), 1u);
  EXPECT_EQ(engine_.pages[0].address, HOME + "app/map");
  EXPECT_NE(engine_.pages[0].html.find("The page&#39;s web process crashed."), std::string::npos);
  EXPECT_NE(engine_.pages[0].html.find("https://velnor.app/app/map"), std::string::npos);
  // The page stopped is the program's own: it passes, and reloading loads what it stands for.
  EXPECT_EQ(navigate("about:blank", NavigationCause::other, false, true), NavigationVerdict::proceed);
  view_->on_committed();
  EXPECT_TRUE(view_->on_key({WindowKey::f5}));
  EXPECT_EQ(engine_.navigated.back(), HOME + "app/map");
  EXPECT_EQ(engine_.reloads, 0);
  // A minute on, the count starts again; a reload the user chose is never counted.
  loop_.advance(61s);
  view_->on_page_gone(PageGone::crashed);
  EXPECT_EQ(engine_.navigated.size(), 5u);
  for (int i = 0; i < 5; ++i) view_->on_page_gone(PageGone::stopped_by_program);
  EXPECT_EQ(engine_.navigated.size(), 10u);
  view_->on_page_gone(PageGone::crashed);
  view_->on_page_gone(PageGone::out_of_memory);
  EXPECT_EQ(engine_.navigated.size(), 12u);
  lines = lines_of([&] { view_->on_page_gone(PageGone::out_of_memory); });
  EXPECT_NE(lines.find("The page's web process ran out of memory again"), std::string::npos) << lines;
}

TEST_F(ViewControllerTest, ACrashOnAnotherSitesPageLoadsTheServiceAndALostViewIsMadeAgain) {
  on_service_page();
  engine_.shown = "https://accounts.google.com/signin";
  view_->on_page_gone(PageGone::crashed);
  EXPECT_EQ(engine_.navigated.back(), HOME);

  engine_.shown = HOME + "app";
  const std::size_t before = engine_.navigated.size();
  view_->on_page_gone(PageGone::crashed, /*view_gone=*/true);
  EXPECT_EQ(engine_.restarts, 1);
  EXPECT_EQ(engine_.navigated.size(), before);  // not before the view is there again
  EXPECT_FALSE(view_->ready());
  view_->on_ready();
  EXPECT_EQ(engine_.navigated.back(), HOME + "app");
  // Beyond the limit, the view comes back with the page-stopped page.
  view_->on_page_gone(PageGone::crashed, true);
  view_->on_page_gone(PageGone::crashed, true);
  view_->on_ready();
  ASSERT_EQ(engine_.pages.size(), 1u);
  EXPECT_EQ(engine_.pages[0].address, HOME + "app");
}

TEST_F(ViewControllerTest, APageThatStopsAnsweringGetsOneQuestionAfterTenSeconds) {
  on_service_page();
  view_->on_unresponsive();
  loop_.advance(9s);
  EXPECT_TRUE(window_.questions.empty());
  view_->on_responsive();  // it answered in time
  loop_.advance(5s);
  EXPECT_TRUE(window_.questions.empty());

  view_->on_unresponsive();
  std::string lines = lines_of([&] { loop_.advance(10s); });
  EXPECT_EQ(lines, "[Velnor] The page has not answered for 10 s; asking to wait or reload\n");
  EXPECT_EQ(window_.questions, std::vector<std::string>{"The page is not responding. Wait for it, or reload it?"});
  EXPECT_TRUE(*window_.hang_shown);
  view_->on_unresponsive();
  loop_.advance(30s);
  EXPECT_EQ(window_.questions.size(), 1u);  // one at a time
  window_.answer_hang(false);               // Wait: asked again if it still does not answer
  EXPECT_FALSE(*window_.hang_shown);
  loop_.advance(10s);
  EXPECT_EQ(window_.questions.size(), 2u);
  view_->on_responsive();  // the question goes when the page answers
  EXPECT_FALSE(*window_.hang_shown);

  view_->on_unresponsive();
  loop_.advance(10s);
  window_.answer_hang(true);  // Reload: the page's process is stopped, and its end reloads it
  EXPECT_EQ(engine_.terminations, 1);
  view_->on_page_gone(PageGone::stopped_by_program);
  EXPECT_EQ(engine_.navigated.back(), HOME + "app");
  engine_.can_terminate = false;  // an engine that cannot stop it loads the page again over it
  view_->on_unresponsive();
  loop_.advance(10s);
  window_.answer_hang(true);
  EXPECT_EQ(engine_.reloads, 1);
}

TEST_F(ViewControllerTest, AnEngineThatRepeatsItsWordIsTakenToAnswerOnceItFallsSilent) {
  make(EngineTraits{.repeats_unresponsive = true});
  on_service_page();
  view_->on_unresponsive();
  loop_.advance(4s);
  view_->on_unresponsive();
  loop_.advance(6s);  // ten seconds after the first word, four after the last
  EXPECT_EQ(window_.questions.size(), 1u);
  window_.answer_hang(false);
  loop_.advance(10s);  // nothing said since: it answers again
  EXPECT_EQ(window_.questions.size(), 1u);

  // Silent while the question is open: the question goes, as where the engine says it answers.
  view_->on_unresponsive();
  loop_.advance(5s);
  view_->on_unresponsive();
  loop_.advance(5s);
  ASSERT_EQ(window_.questions.size(), 2u);
  loop_.advance(5s);
  view_->on_unresponsive();
  loop_.advance(5s);
  EXPECT_TRUE(*window_.hang_shown);  // it said so meanwhile
  loop_.advance(10s);
  EXPECT_FALSE(*window_.hang_shown);
  EXPECT_EQ(window_.questions.size(), 2u);
}

TEST_F(ViewControllerTest, AServiceThatCannotBeReachedShowsWhyAndIsTriedAgainLaterAndWhenTheNetworkIsBack) {
  const struct {
    LoadFailure::Kind kind;
    const char* says;
  } reasons[] = {
      {LoadFailure::Kind::tls, "The secure connection to velnor.app could not be verified"},
      {LoadFailure::Kind::name_not_found, "The name velnor.app could not be found."},
      {LoadFailure::Kind::refused, "velnor.app refused the connection."},
      {LoadFailure::Kind::timed_out, "velnor.app did not answer in time."},
      {LoadFailure::Kind::no_network, "This computer is not connected to a network that reaches velnor.app."},
      {LoadFailure::Kind::other, "Loading velnor.app failed: the engine&#39;s words"},
  };
  for (const auto& reason : reasons) {
    SCOPED_TRACE(reason.says);
    engine_.pages.clear();
    EXPECT_TRUE(view_->on_load_failed({reason.kind, "the engine's words"}, HOME));
    ASSERT_EQ(engine_.pages.size(), 1u);
    EXPECT_NE(engine_.pages[0].html.find(reason.says), std::string::npos) << engine_.pages[0].html;
    EXPECT_NE(engine_.pages[0].html.find("data-href=\"https://velnor.app/\""), std::string::npos);
    EXPECT_EQ(engine_.pages[0].address, HOME);
  }
  // Left by the user or the program, or a page the window's top may not show: no outage.
  EXPECT_FALSE(view_->on_load_failed({LoadFailure::Kind::not_an_outage, "cancelled"}, HOME));
  EXPECT_FALSE(view_->on_load_failed({LoadFailure::Kind::refused, "x"}, "https://evil.example/"));
  EXPECT_FALSE(view_->on_load_failed({LoadFailure::Kind::refused, "x"}, "file:///etc/passwd"));
  EXPECT_EQ(engine_.pages.size(), 1u);
}

TEST_F(ViewControllerTest, TheRetriesGrowUntilAPageAnswers) {
  std::vector<long> pauses;
  std::string lines = lines_of([&] {
    for (int i = 0; i < 7; ++i) {
      view_->on_load_failed({LoadFailure::Kind::refused, "Connection refused"}, TOKENS);
      view_->on_committed();  // the own page
      auto pause = loop_.next_timer();
      ASSERT_TRUE(pause);
      pauses.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(*pause).count()));
      loop_.advance(*pause);
      // The retry is the program's own load, so the hand-off's tokens still arrive.
      EXPECT_EQ(engine_.navigated.back(), TOKENS);
      EXPECT_EQ(navigate(TOKENS, NavigationCause::other, false, true), NavigationVerdict::proceed);
    }
  });
  EXPECT_EQ(pauses, (std::vector<long>{2, 4, 8, 16, 32, 60, 60}));
  EXPECT_NE(lines.find("[Velnor] Cannot reach https://velnor.app/app#<hidden> (Connection refused); trying again in "
                       "2 s\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("access_token"), std::string::npos);

  // The network comes back: tried again at once, and the pauses start short again.
  view_->on_load_failed({LoadFailure::Kind::no_network, "offline"}, HOME);
  const std::size_t before = engine_.navigated.size();
  view_->on_network_changed(false);
  EXPECT_EQ(engine_.navigated.size(), before);
  lines = lines_of([&] { view_->on_network_changed(true); });
  EXPECT_EQ(lines, "[Velnor] The network is back; trying https://velnor.app/ again\n");
  EXPECT_EQ(engine_.navigated.size(), before + 1);
  view_->on_load_failed({LoadFailure::Kind::no_network, "offline"}, HOME);
  EXPECT_EQ(loop_.next_timer(), std::optional<Clock::duration>(2s));

  // A real page answers: nothing is tried again, and the network's return does nothing.
  view_->on_committed();  // the own page
  engine_.shown = HOME;
  view_->on_committed();
  EXPECT_FALSE(loop_.next_timer());
  view_->on_network_changed(true);
  EXPECT_EQ(engine_.navigated.size(), before + 1);
  EXPECT_TRUE(view_->on_key({WindowKey::f5}));  // no own page: the engine reloads
  EXPECT_EQ(engine_.reloads, 1);
}

TEST_F(ViewControllerTest, AFailedNavigationIsKnownByItsIdWhereTheEngineGivesOnlyThat) {
  EXPECT_EQ(navigate(HOME + "app", NavigationCause::other, false, true, false, 5), NavigationVerdict::proceed);
  view_->on_load_failed({LoadFailure::Kind::name_not_found, "WebView2 error 1"}, "", 5);
  ASSERT_EQ(engine_.pages.size(), 1u);
  EXPECT_EQ(engine_.pages[0].address, HOME + "app");
  // The own page, shown as a string document, passes and is known at its commit.
  EXPECT_EQ(navigate("about:blank", NavigationCause::link, true, true, false, 6), NavigationVerdict::proceed);
  view_->on_committed(6);
  EXPECT_TRUE(loop_.next_timer());
  // A navigation the rules refused never reached the engine: its end is none of ours.
  EXPECT_EQ(navigate("https://evil.example/", NavigationCause::other, false, true, false, 8),
            NavigationVerdict::cancel);
  EXPECT_FALSE(view_->on_load_failed({LoadFailure::Kind::refused, "x"}, "", 8));
  EXPECT_EQ(engine_.pages.size(), 1u);
}

// ---- downloads ----

class DownloadTest : public ViewControllerTest {
 protected:
  DownloadTest() {
    folder_ = std::filesystem::temp_directory_path() /
              ("velnor-downloads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder_);
  }
  ~DownloadTest() override { std::filesystem::remove_all(folder_); }

  std::shared_ptr<DownloadFlow> start(const std::string& address, std::optional<DownloadAsk::Headers> headers = {}) {
    download_ = std::make_shared<FakeDownload>();
    return view_->on_download({.address = address, .headers = headers}, download_).lock();
  }
  std::string path(const char* name) const {
    const auto text = (folder_ / name).u8string();
    return std::string(text.begin(), text.end());
  }

  std::filesystem::path folder_;
  std::shared_ptr<FakeDownload> download_;
};

TEST_F(DownloadTest, OnlyTheServicesOwnDownloadsAreTakenJudgedByTheFrameThatAsked) {
  on_service_page();
  const std::string own_page = HOME + "app";
  const DownloadAsk::Headers own_referer{.referer = own_page, .fetch_site = std::nullopt};
  const DownloadAsk::Headers other_referer{.referer = "https://evil.example/", .fetch_site = std::nullopt};
  EXPECT_TRUE(start("blob:" + HOME_ORIGIN + "/1", own_referer));
  EXPECT_TRUE(start(HOME + "export.csv", own_referer));
  std::string lines = lines_of([&] {
    EXPECT_FALSE(start("blob:https://evil.example/1", own_referer));
    EXPECT_EQ(download_->cancelled, 1);
    EXPECT_FALSE(start(HOME + "export.csv", other_referer));
    EXPECT_FALSE(start("https://velnor.app:99999/x#access_token=\xC3\xA9", own_referer));
  });
  EXPECT_NE(lines.find("[Velnor] Refused a download started by https://evil.example: blob:https://evil.example/1\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[Velnor] Refused a download of an address that is not a valid URL, of 42 bytes\n"),
            std::string::npos)
      << lines;
  // An engine that names neither the frame nor its headers: the page's address stands for the
  // Referer while every frame is the service's, and nothing is taken once another site's is in.
  EXPECT_TRUE(start(HOME + "export.csv"));
  EXPECT_TRUE(start("data:text/csv,a"));
  view_->on_relay_message(report_envelope("https://evil.example", false), nullptr);
  EXPECT_FALSE(start(HOME + "export.csv"));
  EXPECT_FALSE(start("data:text/csv,a"));
  EXPECT_TRUE(window_.save_names.empty());  // nothing was asked meanwhile
}

TEST_F(DownloadTest, ADownloadIsSavedWhereTheUserSaysAndAnnounced) {
  on_service_page();
  auto flow = start("blob:" + HOME_ORIGIN + "/1");
  ASSERT_TRUE(flow);
  flow->choose_place("../map:\x01.png");
  EXPECT_TRUE(window_.save_names.empty());  // asked from the loop, not inside the engine's event
  loop_.run_tasks();
  EXPECT_EQ(window_.save_names, std::vector<std::string>{"_map:.png"});  // never a path, nor hidden
  window_.answer_save(path("map.png"));
  EXPECT_FALSE(*window_.save_shown);
  EXPECT_EQ(download_->saved_to, path("map.png"));
  EXPECT_EQ(window_.bar_names, std::vector<std::string>{"map.png"});
  flow->progress(0.5);
  EXPECT_EQ(window_.bar_seen->fractions, std::vector<double>{0.5});
  std::string lines = lines_of([&] { flow->finished(); });
  EXPECT_EQ(lines, "[Velnor] Saved a download to " + path("map.png") + "\n");
  EXPECT_FALSE(*window_.bar_shown);
  ASSERT_EQ(desktop_->notified.size(), 1u);
  const auto& notice = desktop_->notified[0];
  EXPECT_EQ(notice.title, "Download finished");
  EXPECT_EQ(notice.body, "map.png is in " + path("").substr(0, path("").size() - 1) + ".");
  EXPECT_EQ(notice.click_label, "Show in folder");
  notice.on_click();
  EXPECT_EQ(desktop_->revealed, std::vector<std::vector<std::string>>{{path("map.png")}});
}

TEST_F(DownloadTest, ACancelledOrFailedDownloadKeepsNothing) {
  on_service_page();
  // The user cancels the dialog: cancelled, said once, though the engine reports it too.
  auto flow = start(HOME + "a.csv");
  flow->choose_place("a.csv");
  loop_.run_tasks();
  std::string lines = lines_of([&] {
    window_.answer_save(std::nullopt);
    flow->failed("cancelled", true);
  });
  EXPECT_EQ(lines, "[Velnor] A download was cancelled\n");
  EXPECT_EQ(download_->cancelled, 1);

  // It fails while the dialog is open: the dialog goes with it and answers nothing.
  flow = start(HOME + "b.csv");
  flow->choose_place("b.csv");
  loop_.run_tasks();
  flow->failed("the network went away", false);
  EXPECT_FALSE(*window_.save_shown);

  // It fails while saving: what it wrote is removed, and the window says so until closed.
  flow = start(HOME + "c.csv");
  flow->choose_place("c.csv");
  loop_.run_tasks();
  window_.answer_save(path("c.csv"));
  std::ofstream(path("c.csv")) << "half";
  lines = lines_of([&] { flow->failed("Connection reset", false); });
  EXPECT_EQ(lines, "[Velnor] A download failed: Connection reset; nothing was written to " + path("c.csv") + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "c.csv"));
  // The bar says it until the user closes it (the window keeps it then).
  EXPECT_EQ(window_.bar_failures,
            std::vector<std::string>{"c.csv could not be saved: Connection reset. Nothing was kept."});
  EXPECT_FALSE(*window_.bar_shown);
  EXPECT_TRUE(desktop_->notified.empty());

  // A file the user chose to replace is left as it was; the Cancel of the bar cancels.
  std::ofstream(path("d.csv")) << "kept";
  flow = start(HOME + "d.csv");
  flow->choose_place("d.csv");
  loop_.run_tasks();
  window_.answer_save(path("d.csv"));
  window_.cancel_download();
  // Pressed again (a double click) before the engine has stopped it: the engine is told once.
  window_.cancel_download();
  EXPECT_EQ(download_->cancelled, 1);
  lines = lines_of([&] { flow->failed("", true); });
  EXPECT_EQ(lines, "[Velnor] A download was cancelled; nothing was written to " + path("d.csv") + "\n");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "d.csv"));
  EXPECT_EQ(window_.bar_failures.size(), 1u);  // what the user cancelled is no failure to show
}

}  // namespace
}  // namespace velnor::shell
