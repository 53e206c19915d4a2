// The command bridge with the real table and the real host services on a desktop that records
// what it is asked: bad calls get clean errors, refused calls do nothing, granted ones run
// with their service's scope.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "recording_desktop.hpp"
#include "services/open_rules.hpp"
#include "services/services.hpp"
#include "shell/bridge.hpp"
#include "url/url.hpp"

using namespace velnor;
using shell::Json;

namespace {

using shell::testing::RecordingDesktop;

class NoLoop final : public shell::detail::AppCore {
 public:
  bool post(std::function<void()>) override { return false; }
  shell::WebView* webview(std::string_view) override { return nullptr; }
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : table_(config::resolve_grant()),
        desktop_(std::make_shared<RecordingDesktop>()),
        bridge_(table_, config::APP_CONFIG.frontend_location, make_services(),
                shell::AppHandle(std::make_shared<NoLoop>())) {}

  std::vector<shell::HostService> make_services() {
    std::vector<shell::HostService> list{services::shell_service(desktop_), services::notification_service(desktop_),
                                         services::opener_service(true, desktop_)};
    // A stand-in for a built-in area whose handlers misbehave.
    shell::HostService window{"window", "", {}};
    window.commands["inner_size"] = [](const shell::Invocation& call) -> shell::CommandResult {
      if (call.args.contains("explode")) throw std::runtime_error("boom");
      return Json{{"width", call.args.value("w", 0)}, {"height", 600}};  // throws on a wrong type
    };
    // Answers later, like an image decoded off the loop; "explode" names the part that throws.
    window.commands["outer_size"] = [this](const shell::Invocation& call) -> shell::Answer {
      const std::string explode = call.args.value("explode", "");
      return shell::OffLoop{[this, explode]() -> shell::LoopStep {
        ++off_loop_runs_;
        if (explode == "work") throw std::runtime_error("work went wrong");
        return [explode]() -> shell::CommandResult {
          if (explode == "step") throw 42;
          return Json{{"width", 800}, {"height", 600}};
        };
      }};
    };
    window.commands["set_title"] = [this](const shell::Invocation&) -> shell::CommandResult {
      ++set_title_runs_;
      return Json(nullptr);
    };
    list.push_back(std::move(window));
    return list;
  }

  shell::CommandResult call(const std::string& payload, const std::string& page = "https://velnor.app/app",
                            std::string_view window = "main") {
    auto url = url::Url::parse(page);
    if (!url) throw std::runtime_error("test URL does not parse");
    return bridge_.handle(payload, shell::Caller{window, window, *url, false, /*top_frame=*/true}).settle();
  }

  config::PermissionTable table_;
  std::shared_ptr<RecordingDesktop> desktop_;
  int set_title_runs_ = 0;
  int off_loop_runs_ = 0;
  shell::Bridge bridge_;
};

TEST_F(BridgeTest, MalformedCallsGetACleanError) {
  const char* payloads[] = {
      "",
      "not json",
      "{\"cmd\": \"window.inner_size\"",
      "[\"window.inner_size\"]",
      "\"window.inner_size\"",
      "null",
      "{}",
      "{\"args\": {}}",
      "{\"cmd\": 42, \"args\": {}}",
      "{\"cmd\": null}",
      "{\"cmd\": \"window.inner_size\", \"args\": []}",
      "{\"cmd\": \"window.inner_size\", \"args\": \"w=1\"}",
      "{\"cmd\": \"window.inner_size\", \"args\": null}",
      "{\"cmd\": \"window.inner_size\", \"args\": 1}",
      "\xff\xfe{}",
  };
  for (const char* payload : payloads) {
    shell::CommandResult result = Json(nullptr);
    EXPECT_NO_THROW(result = call(payload)) << payload;
    ASSERT_FALSE(result) << payload;
    EXPECT_NE(result.error().find("malformed"), std::string::npos) << result.error();
  }
}

// Size and depth are refused from the text, before anything is parsed or run, and the bridge
// answers the next call as before.
TEST_F(BridgeTest, CallsPastTheLimitsAreRefusedBeforeParsing) {
  const shell::CallLimits limits;
  auto nested = [](std::size_t depth) {
    return R"({"cmd": "window.inner_size", "args": {"w": 1, "deep": )" + std::string(depth - 2, '[') + "1" +
           std::string(depth - 2, ']') + "}}";
  };
  const std::string inner_size = R"({"cmd": "window.inner_size", "args": {"w": 1, "pad": ")";
  struct Case {
    std::string what;
    std::string payload;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"at the size limit", inner_size + std::string(limits.max_bytes - inner_size.size() - 3, 'x') + "\"}}", ""},
      {"one byte past it", inner_size + std::string(limits.max_bytes - inner_size.size() - 2, 'x') + "\"}}",
       "command call too large"},
      {"at the depth limit", nested(limits.max_depth), ""},
      {"one level past it", nested(limits.max_depth + 1), "command call nested too deeply"},
      {"far past it, unclosed", std::string(100000, '['), "command call nested too deeply"},
      // Brackets inside strings, escaped quotes included, are text, not nesting.
      {"brackets in a string",
       R"({"cmd": "window.inner_size", "args": {"w": 2, "t": "\"[[[[)" + std::string(200, '{') + "\"}}", ""},
  };
  for (const auto& c : cases) {
    auto result = call(c.payload);
    if (*c.error == '\0') {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_EQ((*result)["height"], 600) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << c.what << ": " << result.error();
    }
  }
  EXPECT_EQ(*call(R"({"cmd": "window.inner_size", "args": {"w": 3}})"), (Json{{"width", 3}, {"height", 600}}));
}

TEST(JsonNestingDepth, CountsBracketsOutsideStrings) {
  struct Case {
    const char* text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"1", 0},
      {"{}", 1},
      {"[[], [[]]]", 3},
      {R"({"a": "[[[", "b": [{}]})", 3},
      {R"(["\\", [1]])", 2},   // an escaped backslash ends before the quote
      {R"(["\"[", [1]])", 2},  // an escaped quote does not end the string
      {"]]]][", 1},            // stray closers never go below zero
  };
  for (const auto& c : cases) EXPECT_EQ(shell::json_nesting_depth(c.text, 100), c.depth) << c.text;
  EXPECT_EQ(shell::json_nesting_depth(std::string(1000, '['), 10), 11u);  // stops past the limit
}

TEST_F(BridgeTest, RunsAGrantedCommandAndReturnsItsResult) {
  auto result = call(R"({"id": 7, "cmd": "window.inner_size", "args": {"w": 1200}})");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (Json{{"width", 1200}, {"height", 600}}));
  // Absent args are an empty object.
  ASSERT_TRUE(call(R"({"cmd": "notification.is_permission_granted"})"));
}

TEST_F(BridgeTest, RefusesWithoutRunningAnything) {
  struct Case {
    const char* payload;
    const char* page;
    const char* window;
  };
  const Case cases[] = {
      {R"({"cmd": "window.set_title", "args": {"title": "x"}})", "https://velnor.app/app", "main"},
      {R"({"cmd": "shell.open", "args": {"path": "https://example.com"}})", "https://accounts.google.com/", "main"},
      {R"({"cmd": "opener.open_url", "args": {"url": "https://example.com"}})", "http://velnor.app/", "main"},
      {R"({"cmd": "opener.open_url", "args": {"url": "https://example.com"}})", "https://velnor.app:444/", "main"},
      {R"({"cmd": "notification.notify", "args": {"title": "t"}})", "https://sub.velnor.app/", "main"},
      {R"({"cmd": "notification.notify", "args": {"title": "t"}})", "https://velnor.app/", "popup"},
      {R"({"cmd": "opener.open_path", "args": {"path": "/etc/passwd"}})", "https://velnor.app/", "main"},
      {R"({"cmd": "shell.execute", "args": {"program": "sh"}})", "https://velnor.app/", "main"},
  };
  for (const auto& c : cases) {
    auto result = call(c.payload, c.page, c.window);
    ASSERT_FALSE(result) << c.payload;
    EXPECT_NE(result.error().find("not allowed"), std::string::npos) << result.error();
  }
  EXPECT_EQ(set_title_runs_, 0);
  EXPECT_TRUE(desktop_->opened.empty());
  EXPECT_TRUE(desktop_->notified.empty());
  // An unknown command is refused in the same words as a real but ungranted one.
  auto unknown = call(R"({"cmd": "fs.read", "args": {}})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "command fs.read not allowed");
  EXPECT_EQ(call(R"({"cmd": "window.set_title"})").error(), "command window.set_title not allowed");
}

TEST_F(BridgeTest, ASandboxedFrameOnTheServiceAddressIsNotTheOwnOrigin) {
  auto page = url::Url::parse("https://velnor.app/app");
  auto payload = R"({"cmd": "notification.notify", "args": {"title": "t"}})";
  auto sandboxed = bridge_.handle(payload, shell::Caller{"main", "main", *page, /*opaque_origin=*/true, true}).settle();
  ASSERT_FALSE(sandboxed);
  EXPECT_EQ(sandboxed.error(), "command notification.notify not allowed");
  EXPECT_TRUE(desktop_->notified.empty());
  EXPECT_TRUE(bridge_.handle(payload, shell::Caller{"main", "main", *page, /*opaque_origin=*/false, true}).settle());
}

// A frame of the service inside another site's top document would lend that site the grant:
// answered only while the window's top document is the service's own.
TEST_F(BridgeTest, AServiceFrameIsAnsweredOnlyInsideATopDocumentOfTheService) {
  const auto frame = url::Url::parse("https://velnor.app/embed");
  const auto payload = R"({"cmd": "notification.notify", "args": {"title": "t"}})";
  auto from_frame = [&](std::string_view top_origin) {
    return bridge_.handle(payload, shell::Caller{"main", "main", *frame, false, /*top_frame=*/false, top_origin})
        .settle();
  };
  for (std::string_view top : {"https://accounts.google.com", "https://storage.googleapis.com",
                               "https://www.velnor.app", "http://velnor.app", "https://velnor.app:8443", "null", ""}) {
    auto refused = from_frame(top);
    ASSERT_FALSE(refused) << top;
    EXPECT_EQ(refused.error(), "command notification.notify not allowed") << top;
  }
  EXPECT_TRUE(desktop_->notified.empty());
  EXPECT_TRUE(from_frame("https://velnor.app"));
  EXPECT_EQ(desktop_->notified.size(), 1u);
  // The top document itself is judged by its own address; what it reported does not matter.
  EXPECT_TRUE(
      bridge_.handle(payload, shell::Caller{"main", "main", *frame, false, true, "https://evil.example"}).settle());
}

TEST_F(BridgeTest, AFailingHandlerReportsItsOwnErrorAndNeverThrows) {
  auto thrown = call(R"({"cmd": "window.inner_size", "args": {"explode": true}})");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "command window.inner_size failed: boom");
  auto wrong_type = call(R"({"cmd": "window.inner_size", "args": {"w": "wide"}})");
  ASSERT_FALSE(wrong_type);
  EXPECT_NE(wrong_type.error().find("command window.inner_size failed"), std::string::npos);
  // Granted, but no service registered it.
  auto missing = call(R"({"cmd": "window.title"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "command window.title is not available");
}

TEST_F(BridgeTest, WorkForLaterIsHandedBackUndoneAndGuardedLikeAHandler) {
  auto page = url::Url::parse("https://velnor.app/app");
  auto later = bridge_.handle(R"({"cmd": "window.outer_size"})", shell::Caller{"main", "main", *page, false, true});
  ASSERT_FALSE(later.ready());
  EXPECT_EQ(off_loop_runs_, 0) << "the bridge ran the work itself";
  auto result = std::move(later).settle();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (Json{{"width", 800}, {"height", 600}}));

  // An exception in the work or in the step back on the loop is the page's error, not a crash.
  auto thrown = call(R"({"cmd": "window.outer_size", "args": {"explode": "work"}})");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "command window.outer_size failed: work went wrong");
  thrown = call(R"({"cmd": "window.outer_size", "args": {"explode": "step"}})");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "command window.outer_size failed");

  // Refused: an answer at once, and no work to run.
  off_loop_runs_ = 0;
  auto refused = bridge_.handle(R"({"cmd": "window.outer_size"})", shell::Caller{"main", "main", *page, true, true});
  ASSERT_TRUE(refused.ready());
  EXPECT_EQ(refused.result().error(), "command window.outer_size not allowed");
  EXPECT_EQ(off_loop_runs_, 0);
}

TEST_F(BridgeTest, OpenerAppliesItsUrlScopeAndShellItsPattern) {
  struct Case {
    const char* cmd;
    const char* key;
    const char* address;
    bool opened;
  };
  const Case cases[] = {
      {"opener.open_url", "url", "https://", true},
      {"opener.open_url", "url", "mailto:a@b.c", true},
      {"opener.open_url", "url", "tel:123", true},
      {"opener.open_url", "url", "file:///etc/passwd", false},
      {"opener.open_url", "url", "ftp://example.com/", false},
      {"opener.open_url", "url", "javascript:alert(1)", false},
      {"shell.open", "path", "https://ab", true},
      {"shell.open", "path", "https://a", false},
      {"shell.open", "path", "https://", false},
      {"shell.open", "path", "mailto:x", false},
      {"shell.open", "path", "file:///etc/passwd", false},
      {"shell.open", "path", "/usr/bin/xterm", false},
  };
  for (const auto& c : cases) {
    desktop_->opened.clear();
    const Json payload{{"cmd", c.cmd}, {"args", {{c.key, c.address}}}};
    auto result = call(payload.dump());
    EXPECT_EQ(bool(result), c.opened) << c.cmd << " " << c.address << ": " << (result ? "" : result.error());
    EXPECT_EQ(desktop_->opened, c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{})
        << c.cmd << " " << c.address;
  }
}

TEST_F(BridgeTest, OpenCommandsCheckTheirArguments) {
  const char* payloads[] = {
      R"({"cmd": "shell.open", "args": {}})",
      R"({"cmd": "shell.open", "args": {"path": 5}})",
      R"({"cmd": "shell.open", "args": {"path": "https://example.com", "with": "xterm"}})",
      R"({"cmd": "opener.open_url", "args": {"url": ["https://example.com"]}})",
      R"({"cmd": "opener.open_url", "args": {"url": "https://example.com", "with": "firefox"}})",
      R"({"cmd": "opener.reveal_item_in_dir", "args": {}})",
      R"({"cmd": "opener.reveal_item_in_dir", "args": {"paths": []}})",
      R"({"cmd": "opener.reveal_item_in_dir", "args": {"paths": ["relative/file"]}})",
      R"({"cmd": "opener.reveal_item_in_dir", "args": {"paths": ["/tmp", 3]}})",
  };
  for (const char* payload : payloads) {
    auto result = call(payload);
    EXPECT_FALSE(result) << payload;
  }
  EXPECT_TRUE(desktop_->opened.empty());
  EXPECT_TRUE(desktop_->revealed.empty());

  // No share, in any spelling, on any platform: a file call would reach its server.
  for (const char* share : {R"(\\server\share\x)", "//server/share/x", R"(\\?\UNC\server\share\x)", R"(\/server\x)"}) {
    auto refused = call(Json{{"cmd", "opener.reveal_item_in_dir"}, {"args", {{"paths", {share}}}}}.dump());
    ASSERT_FALSE(refused) << share;
    EXPECT_EQ(refused.error(), std::string("network paths are not taken: ") + share);
  }
  EXPECT_TRUE(desktop_->revealed.empty());

  // An absolute path is the platform's: on Windows it has a drive, and a path from the root of no
  // drive ("/tmp") is not one.
#ifdef _WIN32
  const std::vector<std::string> files{R"(C:\Users\u\a b.txt)", R"(D:/maps/x.png)"};
  EXPECT_FALSE(call(R"({"cmd": "opener.reveal_item_in_dir", "args": {"paths": ["/tmp/a b"]}})"));
#else
  const std::vector<std::string> files{"/tmp/a b", "/home"};
#endif
  auto revealed = call(Json{{"cmd", "opener.reveal_item_in_dir"}, {"args", {{"paths", files}}}}.dump());
  ASSERT_TRUE(revealed) << revealed.error();
  EXPECT_EQ(desktop_->revealed, (std::vector<std::vector<std::string>>{files}));
}

TEST_F(BridgeTest, ADesktopFailureReachesThePage) {
  desktop_->refuse = true;
  auto result = call(R"({"cmd": "opener.open_url", "args": {"url": "https://example.com"}})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no default program for this address");
}

TEST_F(BridgeTest, NotificationsReachTheDesktop) {
  ASSERT_TRUE(call(R"({"cmd": "notification.notify", "args": {"title": "Due", "body": "Ship it"}})"));
  ASSERT_TRUE(call(R"({"cmd": "notification.show", "args": {"title": "Icon", "icon": "dialog-information"}})"));
  EXPECT_EQ(*call(R"({"cmd": "notification.request_permission"})"), "granted");
  EXPECT_EQ(*call(R"({"cmd": "notification.is_permission_granted"})"), true);
  // A batch with one bad entry shows nothing.
  EXPECT_FALSE(call(R"({"cmd": "notification.batch", "args": {"notifications": [{"title": "a"}, {"body": "x"}]}})"));
  ASSERT_TRUE(call(R"({"cmd": "notification.batch", "args": {"notifications": [{"title": "a"}, {"title": "b"}]}})"));
  EXPECT_FALSE(call(R"({"cmd": "notification.notify", "args": {"body": "no title"}})"));
  ASSERT_EQ(desktop_->notified.size(), 4u);
  EXPECT_EQ(desktop_->notified[0].title, "Due");
  EXPECT_EQ(desktop_->notified[0].body, "Ship it");
  EXPECT_EQ(desktop_->notified[1].icon, "dialog-information");
  EXPECT_EQ(desktop_->notified[3].title, "b");
  // A notification with a number can be clicked, under the desktop's own word for it.
  ASSERT_TRUE(call(R"({"cmd": "notification.notify", "args": {"title": "Click", "id": 7}})"));
  ASSERT_EQ(desktop_->notified.size(), 5u);
  EXPECT_TRUE(desktop_->notified[4].on_click);
  EXPECT_EQ(desktop_->notified[4].click_label, "") << "the desktop words it";
  EXPECT_FALSE(desktop_->notified[0].on_click);
}

// The desktop reads whatever icon it is handed; a page may name only its theme's icons, data:
// images and its own site's images. Anything else shows the notification without an icon.
TEST_F(BridgeTest, NotificationIconsAreFiltered) {
  struct Case {
    const char* icon;
    const char* handed;  // what the desktop gets
  };
  const Case cases[] = {
      {"dialog-information", "dialog-information"},
      {"org.velnor.App", "org.velnor.App"},
      {"https://velnor.app/icons/due.png", "https://velnor.app/icons/due.png"},
      {"HTTPS://VELNOR.APP/a.png", "https://velnor.app/a.png"},
      {"data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="},
      {"data:IMAGE/GIF,x", "data:IMAGE/GIF,x"},
      {"/etc/passwd", ""},
      {"../../home/user/.ssh/id_rsa", ""},
      {"file:///home/user/secret.png", ""},
      {"FILE:///etc/shadow", ""},
      {"http://velnor.app/a.png", ""},         // not https
      {"https://evil.example/track.png", ""},  // another site
      {"https://velnor.app:8443/a.png", ""},   // another port
      {"https://velnor.app.evil.example/a.png", ""},
      {"data:text/html,<p>x</p>", ""},
      {"smb://server/share/icon.png", ""},
      {"resource:///org/gtk/icon.png", ""},
      {".hidden", ""},
      {"name with space", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    desktop_->notified.clear();
    ASSERT_TRUE(call(Json{{"cmd", "notification.notify"}, {"args", {{"title", "t"}, {"icon", c.icon}}}}.dump()))
        << c.icon;
    ASSERT_EQ(desktop_->notified.size(), 1u) << c.icon;  // shown, with or without its icon
    EXPECT_EQ(desktop_->notified[0].icon, c.handed) << c.icon;
  }
  // In a batch too.
  desktop_->notified.clear();
  ASSERT_TRUE(
      call(R"({"cmd": "notification.batch", "args": {"notifications": [{"title": "a", "icon": "/etc/passwd"}]}})"));
  ASSERT_EQ(desktop_->notified.size(), 1u);
  EXPECT_EQ(desktop_->notified[0].icon, "");
}

TEST_F(BridgeTest, EveryGrantedServiceCommandHasAHandler) {
  // Every command of the three services that the table grants must be answered by the service,
  // not fall through as unavailable.
  for (const auto& [command, entries] : table_.allowed_commands) {
    const bool service =
        command.rfind("shell.", 0) == 0 || command.rfind("opener.", 0) == 0 || command.rfind("notification.", 0) == 0;
    if (!service) continue;
    auto result = call(Json{{"cmd", command}, {"args", Json::object()}}.dump());
    if (!result) {
      EXPECT_EQ(result.error().find("not available"), std::string::npos) << command;
    }
  }
}

TEST_F(BridgeTest, ServiceHandlersAreAllCataloguedAndGranted) {
  for (const auto& service : {services::shell_service(desktop_), services::notification_service(desktop_),
                              services::opener_service(true, desktop_)})
    for (const auto& [name, handler] : service.commands) {
      const auto id = config::command_id(service.name, name);
      EXPECT_TRUE(config::is_catalogued(id)) << id;
      EXPECT_TRUE(table_.allowed_commands.count(id)) << id;
    }
}

TEST_F(BridgeTest, PageScriptsComeInRegistrationOrder) {
  const std::string& script = bridge_.page_script();
  const auto shell_at = script.find("'shell.open'");
  const auto notification_at = script.find("'notification.notify'");
  const auto opener_at = script.find("'opener.open_url'");
  ASSERT_NE(shell_at, std::string::npos);
  ASSERT_NE(notification_at, std::string::npos);
  ASSERT_NE(opener_at, std::string::npos);
  EXPECT_LT(shell_at, notification_at);
  EXPECT_LT(notification_at, opener_at);
  EXPECT_TRUE(services::opener_service(false, desktop_).page_script.empty());
}

// The link handlers learn the kinds of address that may leave from the host: each script gets
// the list filled in, and no placeholder reaches a page.
TEST_F(BridgeTest, LinkHandlerScriptsCarryTheExternalPrefixes) {
  for (const auto& service : {services::shell_service(desktop_), services::opener_service(true, desktop_)}) {
    EXPECT_EQ(service.page_script.find(services::EXTERNAL_PREFIXES_PLACEHOLDER), std::string::npos) << service.name;
    EXPECT_NE(service.page_script.find(R"(["http://","https://","mailto:","tel:"])"), std::string::npos)
        << service.name;
  }
  EXPECT_EQ(services::with_external_prefixes("a __VELNOR_EXTERNAL_PREFIXES__ b __VELNOR_EXTERNAL_PREFIXES__"),
            R"(a ["http://","https://","mailto:","tel:"] b ["http://","https://","mailto:","tel:"])");
}

}  // namespace
