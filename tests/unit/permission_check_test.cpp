// The permission check against the real table: only pages of the application's own origin, in
// the window `main`, reach the granted commands; nothing else reaches anything.
#include <gtest/gtest.h>

#include <string>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "shell/permission_check.hpp"
#include "url/url.hpp"

using velnor::shell::PermissionCheck;
using velnor::url::Url;

namespace {

const velnor::config::PermissionTable& table() {
  static const auto t = velnor::config::resolve_grant();
  return t;
}

Url parse(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) throw std::runtime_error("test URL does not parse: " + text);
  return *url;
}

TEST(PermissionCheck, ClassifiesPagesByOrigin) {
  const PermissionCheck check(table(), "https://velnor.app/");
  constexpr bool own = true, remote = false;
  struct Case {
    const char* page;
    bool expected;
  };
  const Case cases[] = {
      {"https://velnor.app/", own},
      {"https://velnor.app/app#access_token=x", own},
      {"https://velnor.app/deep/path?q=1", own},
      {"https://VELNOR.app:443/app", own},  // default port written out, host case folded
      {"http://velnor.app/", remote},
      {"https://velnor.app:8443/", remote},
      {"https://www.velnor.app/", remote},
      {"https://velnor.app.evil.example/", remote},
      {"https://accounts.google.com/o/oauth2", remote},
      {"https://user:pw@velnor.app/", own},  // credentials are not part of the origin
      {"about:blank", remote},
      {"data:text/html,hi", remote},
      {"blob:https://velnor.app/0b4f", remote},
      {"wss://velnor.app/", remote},
  };
  for (const auto& c : cases) EXPECT_EQ(check.is_own_origin(parse(c.page)), c.expected) << c.page;
}

TEST(PermissionCheck, DecidesCallsByCommandWindowAndOrigin) {
  const PermissionCheck check(table(), velnor::config::APP_CONFIG.frontend_location);
  const std::string own = std::string(velnor::build::SERVICE_ORIGIN) + "/app";
  struct Case {
    const char* command;
    const char* window;
    std::string page;
    bool allowed;
  };
  const Case cases[] = {
      // The grant, from any path of the own origin.
      {"window.inner_size", "main", own, true},
      {"notification.notify", "main", own + "/board/1?x#y", true},
      {"opener.open_url", "main", std::string(velnor::config::APP_CONFIG.frontend_location), true},
      {"shell.open", "main", own, true},
      // Commands kept only to be refused, and ones that do not exist at all.
      {"window.set_title", "main", own, false},
      {"window.set_size", "main", own, false},
      {"window.close", "main", own, false},
      {"window.create", "main", own, false},
      {"webview.create", "main", own, false},
      {"shell.execute", "main", own, false},
      {"shell.spawn", "main", own, false},
      {"opener.open_path", "main", own, false},
      {"fs.read_file", "main", own, false},
      {"", "main", own, false},
      {"window", "main", own, false},
      // Other windows: the label must be exactly "main".
      {"window.inner_size", "other", own, false},
      {"window.inner_size", "Main", own, false},
      {"window.inner_size", "main2", own, false},
      {"window.inner_size", "", own, false},
      // Other origins, even the ones the navigation allow-list admits.
      {"notification.notify", "main", "http://velnor.app/app", false},
      {"notification.notify", "main", "https://velnor.app:8443/app", false},
      {"notification.notify", "main", "https://www.velnor.app/app", false},
      {"opener.open_url", "main", "https://accounts.google.com/signin", false},
      {"shell.open", "main", "https://evil.example/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check.allows(c.command, c.window, parse(c.page)), c.allowed)
        << c.command << " from " << c.window << " at " << c.page;
}

TEST(PermissionCheck, MatchesWindowLabelPatternsOfAHandMadeTable) {
  velnor::config::PermissionTable t;
  t.allowed_commands["a.x"] = {"win-*"};
  const PermissionCheck check(t, "https://velnor.app/");
  const Url page = parse("https://velnor.app/");
  EXPECT_TRUE(check.allows("a.x", "win-1", page));
  EXPECT_FALSE(check.allows("a.x", "main", page));
  EXPECT_FALSE(check.allows("a.x", "win-1", parse("https://partner.example/p")));
}

TEST(PermissionCheck, RefusesEverythingWhenTheFrontendLocationDoesNotParse) {
  const PermissionCheck check(table(), "not a url");
  EXPECT_FALSE(check.allows("window.inner_size", "main", parse("https://velnor.app/")));
}

}  // namespace
