// The addresses a page may have opened outside: the opener's URL scope and the shell's open
// pattern, at their edges. Only http, https, mailto and tel ever pass either.
#include <gtest/gtest.h>

#include <string>

#include "base/glob.hpp"
#include "config/permissions.hpp"
#include "services/open_rules.hpp"

using velnor::services::in_url_scope;
using velnor::services::matches_open_pattern;

namespace {

TEST(Glob, MatchesRunsIncludingTheEmptyOne) {
  using velnor::glob_match;
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*", "a", true},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "axxbx", false},
      {"a*b*c", "abxbc", true},
      {"a*b*c", "acb", false},
      {"*x", "xxxx", true},
      {"**", "", true},
      {"", "", true},
      {"", "a", false},
      {"https://*", "https://", true},
      {"https://*", "https:/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(OpenRules, OpenerScopeAndShellPatternAtTheirEdges) {
  const auto scope = velnor::config::resolve_grant().service_scopes.at("opener");
  struct Case {
    std::string address;
    bool opener;  // within the opener's URL scope
    bool shell;   // matches the shell's open pattern
  };
  const Case cases[] = {
      {"https://", true, false},
      {"http://", true, false},
      {"https://a", true, false},  // one word character and nothing after it
      {"https://ab", true, true},
      {"https://a/", true, true},
      {"https://-a", true, false},  // the first character must be a word character
      {"https://velnor.app/x", true, true},
      {"http://example.com", true, true},
      {"mailto:", true, false},
      {"mailto:x", true, false},
      {"mailto:xy", true, true},
      {"mailto:a@b.c", true, true},
      {"tel:1", true, false},
      {"tel:12", true, true},
      {"tel:+1", true, false},
      {"file:", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://example.com/", false, false},
      {"javascript:alert(1)", false, false},
      {"HTTPS://example.com", false, false},  // both compare the scheme as written
      {" https://example.com", false, false},
      {"", false, false},
      {"https://a\n", true, false},                // "." does not match a line break
      {"https://\xc3\xa9t\xc3\xa9", true, false},  // \w is ASCII only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_url_scope(scope, c.address), c.opener) << c.address;
    EXPECT_EQ(matches_open_pattern(c.address), c.shell) << c.address;
  }
  EXPECT_FALSE(in_url_scope({}, "https://example.com"));  // no scope admits nothing
}

TEST(OpenRules, AVeryLongAddressIsJudgedWithoutTrouble) {
  const std::string long_address = "https://example.com/" + std::string(4 << 20, 'a');
  EXPECT_TRUE(matches_open_pattern(long_address));
  EXPECT_FALSE(matches_open_pattern("file://" + std::string(4 << 20, 'a')));
}

}  // namespace
