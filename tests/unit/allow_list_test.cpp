// The navigation allow-list on the host as the URL parser produces it: the edges where a host
// looks allowed but is not (a letter in front, a label after, a trailing dot, other loopback
// forms, bare partner domains, no host at all) and the refusal line on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/app_config.hpp"
#include "navigation/allow_list.hpp"
#include "url/url.hpp"
#include "velnor/build_settings.hpp"

namespace {

using velnor::navigation::is_navigation_allowed;
using velnor::url::Url;
namespace build = velnor::build;

const std::string SERVICE(velnor::config::SERVICE_DOMAIN);
const std::string SUPABASE_PROJECT(build::SUPABASE_PROJECT_DOMAIN);
const std::string SUPABASE(build::SUPABASE_DOMAIN);
const std::string ACCOUNTS(build::GOOGLE_ACCOUNTS_HOST);
const std::string GOOGLE(build::GOOGLE_DOMAIN);
const std::string GOOGLE_API(build::GOOGLE_API_DOMAIN);
const std::string GOOGLE_STATIC(build::GOOGLE_STATIC_DOMAIN);
const std::string APPLE(build::APPLE_DOMAIN);

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

Url parsed(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) ADD_FAILURE() << "does not parse: " << text;
  return url ? *url : *Url::parse("about:invalid");
}

// Runs the predicate with standard output captured; returns the answer and what was written.
std::pair<bool, std::string> ask(const Url& url) {
  testing::internal::CaptureStdout();
  bool allowed = is_navigation_allowed(url);
  return {allowed, testing::internal::GetCapturedStdout()};
}

// The one service domain the allow-list and the sign-in override both use.
TEST(AllowList, ServiceDomainIsTheServiceOriginsHost) {
  auto origin = Url::parse(build::SERVICE_ORIGIN);
  ASSERT_TRUE(origin);
  EXPECT_EQ(velnor::config::SERVICE_DOMAIN, origin->hostname());
}

TEST(AllowList, EntriesInOrder) {
  using velnor::navigation::MatchKind;
  const auto& list = velnor::navigation::allow_list();
  const std::pair<std::string, MatchKind> expected[] = {
      {SERVICE, MatchKind::EXACT},
      {"." + SERVICE, MatchKind::SUFFIX},
      {"localhost", MatchKind::EXACT},
      {"127.0.0.1", MatchKind::EXACT},
      {"." + SUPABASE_PROJECT, MatchKind::SUFFIX},
      {"." + SUPABASE, MatchKind::SUFFIX},
      {ACCOUNTS, MatchKind::EXACT},
      {"." + GOOGLE, MatchKind::SUFFIX},
      {"." + GOOGLE_API, MatchKind::SUFFIX},
      {"." + GOOGLE_STATIC, MatchKind::SUFFIX},
      {"." + APPLE, MatchKind::SUFFIX},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].pattern, expected[i].first) << "entry " << i + 1;
    EXPECT_EQ(list[i].kind, expected[i].second) << "entry " << i + 1;
  }
}

struct Case {
  std::string url;
  bool allowed;
  const char* why;
};

TEST(AllowList, DecidesOnTheParsedHost) {
  const Case cases[] = {
      {"https://" + SERVICE + "/", true, "the service domain"},
      {"http://" + SERVICE + ":8080/x?y#z", true, "scheme, port, path, query and fragment play no part"},
      {"https://app." + SERVICE + "/", true, "one label below"},
      {"https://a.b.c." + SERVICE + "/", true, "several labels below"},
      {"HTTPS://" + upper(SERVICE) + "/", true, "a special URL's host is lowered by the parser"},
      {"sc://" + SERVICE + "/", true, "only the host counts, whatever the scheme"},
      {"sc://" + upper(SERVICE) + "/", false, "a non-special URL keeps the host's case"},
      {"https://x" + SERVICE + "/", false, "the domain with a letter in front"},
      {"https://" + SERVICE + ".evil.example/", false, "the domain followed by a further label"},
      {"https://" + SERVICE + "./", false, "the domain with a trailing dot"},
      {"https://app." + SERVICE + "./", false, "a host below with a trailing dot"},
      {"https://" + SERVICE + "@evil.example/", false, "the domain as user name"},
      {"https://evil.example/" + SERVICE, false, "the domain in the path"},
      {"https://evil.example/?." + SERVICE, false, "the domain in the query"},
      {"https://evil.example#." + SERVICE, false, "the domain in the fragment"},
      {"http://localhost:19543/auth/callback", true, "the sign-in return address"},
      {"https://localhost/", true, "localhost with any scheme"},
      {"http://localhost./", false, "localhost with a trailing dot"},
      {"http://127.0.0.1:3000/", true, "the loopback address with any port"},
      {"http://127.0.0.2/", false, "another loopback address"},
      {"http://[::1]/", false, "the IPv6 loopback address"},
      {"http://0x7f.0.0.1/", true, "hexadecimal loopback, normalised by the parser"},
      {"http://0x7F000001/", true, "one hexadecimal number"},
      {"http://127.1/", true, "the short form"},
      {"http://2130706433/", true, "one decimal number"},
      {"http://0177.0.0.01/", true, "octal parts"},
      {"sc://0x7f.1/", false, "a non-special URL's host is not an address"},
      {"https://" + SUPABASE_PROJECT + "/", false, "bare Supabase project domain"},
      {"https://abc." + SUPABASE_PROJECT + "/", true, "a Supabase project"},
      {"https://" + SUPABASE + "/", false, "bare Supabase company domain"},
      {"https://app." + SUPABASE + "/", true, "below the Supabase company domain"},
      {"https://" + ACCOUNTS + "/o/oauth2", true, "Google's account sign-in host"},
      {"https://" + GOOGLE + "/", false, "bare Google domain"},
      {"https://www." + GOOGLE + "/", true, "below the Google domain"},
      {"https://" + GOOGLE_API + "/", false, "bare Google API domain"},
      {"https://oauth2." + GOOGLE_API + "/", true, "below the Google API domain"},
      {"https://" + GOOGLE_STATIC + "/", false, "bare Google static domain"},
      {"https://fonts." + GOOGLE_STATIC + "/", true, "below the Google static domain"},
      {"https://" + APPLE + "/", false, "bare Apple domain"},
      {"https://appleid." + APPLE + "/", true, "below the Apple domain"},
      {"https://evil" + APPLE + "/", false, "a partner domain with letters in front"},
      {"about:blank", false, "no host"},
      {"data:text/html,<p>hi", false, "no host"},
      {"javascript:alert(1)", false, "no host"},
      {"file:///etc/passwd", false, "an empty host"},
      {"file://localhost/etc/passwd", false, "file's localhost is the empty host"},
  };
  for (const auto& c : cases) {
    auto [allowed, out] = ask(parsed(c.url));
    EXPECT_EQ(allowed, c.allowed) << c.url << " (" << c.why << ")";
    EXPECT_EQ(out.empty(), c.allowed) << c.url << ": a line is written exactly when refused";
  }
}

// The serialised URL, less what may carry a secret (credentials, the fragment, a code).
TEST(AllowList, RefusalLogsTheSerialisedUrlWithoutItsSecrets) {
  {
    auto [allowed, out] = ask(parsed("HTTPS://User:Pw@Evil.Example:8443/a/../b?q=1 2&code=c#frag ment"));
    EXPECT_FALSE(allowed);
    EXPECT_EQ(out,
              "[Velnor] Blocked navigation to: https://<hidden>@evil.example:8443/b?q=1%202&code=<hidden>#<hidden>\n");
  }
  {
    auto [allowed, out] = ask(parsed("about:blank"));
    EXPECT_FALSE(allowed);
    EXPECT_EQ(out, "[Velnor] Blocked navigation to: about:blank\n");
  }
  {
    auto [allowed, out] = ask(parsed("https://" + SERVICE + "/"));
    EXPECT_TRUE(allowed);
    EXPECT_EQ(out, "");
  }
}

// Standard output that cannot be written (a full device, a pipe nobody reads) changes nothing:
// the answer stays false and the process lives on. Run in a child so the descriptors can go.
#ifndef _WIN32  // a full device and SIGPIPE are POSIX's
TEST(AllowList, WriteFailureIsIgnored) {
  const Url refused = parsed("https://evil.example/");
  EXPECT_EXIT(
      {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0) std::_Exit(2);
        std::_Exit(is_navigation_allowed(refused) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(2);
        close(fds[0]);  // the reader is gone: a write raises SIGPIPE
        if (dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(2);
        bool first = is_navigation_allowed(refused);
        bool second = is_navigation_allowed(refused);
        std::_Exit(first || second ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
