// The portable rules behind the window's own pages and downloads: reload limits, retry pauses,
// page filling and the names downloads are offered under.
#include <gtest/gtest.h>

#include "shell/file_name.hpp"
#include "shell/own_page.hpp"
#include "shell/recovery.hpp"

namespace velnor::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReloadLimiter, ThreeInAMinuteThenNoneUntilTheFirstIsAMinuteOld) {
  ReloadLimiter limiter;
  const Clock::time_point t0{};
  EXPECT_TRUE(limiter.allow(t0));
  EXPECT_TRUE(limiter.allow(t0 + 10s));
  EXPECT_TRUE(limiter.allow(t0 + 20s));
  EXPECT_FALSE(limiter.allow(t0 + 30s));
  EXPECT_FALSE(limiter.allow(t0 + 59s));
  EXPECT_TRUE(limiter.allow(t0 + 60s));   // the first has left the window
  EXPECT_FALSE(limiter.allow(t0 + 61s));  // refusals are not counted, the second is still in
  EXPECT_TRUE(limiter.allow(t0 + 70s));
}

TEST(ReloadLimiter, ResetByTheUserAllowsThreeMore) {
  ReloadLimiter limiter;
  const Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow(t0));
  EXPECT_FALSE(limiter.allow(t0 + 1s));
  limiter.reset();
  EXPECT_TRUE(limiter.allow(t0 + 2s));
}

TEST(RetryBackoff, DoublesUpToTheLongestAndStartsAgainAfterReset) {
  RetryBackoff backoff(2s, 60s);
  std::vector<Clock::duration> pauses;
  for (int i = 0; i < 8; ++i) pauses.push_back(backoff.next_pause());
  EXPECT_EQ(pauses, (std::vector<Clock::duration>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  backoff.reset();
  EXPECT_EQ(backoff.next_pause(), 2s);
}

TEST(OwnPage, FillsEscapedValuesAndDropsUnknownPlaceholders) {
  struct Case {
    const char* page;
    const char* expected;
  } cases[] = {
      {"<p>{{why}}</p>", "<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;</p>"},
      {"<a title=\"{{why}}\">{{missing}}</a>",
       "<a title=\"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;\"></a>"},
      {"no placeholders {{ unclosed", "no placeholders {{ unclosed"},
      {"{{why}}{{why}}",
       "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; "
       "&amp; &#39;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_page(c.page, {{"why", "<script>alert(\"x\")</script> & '"}}), c.expected) << c.page;
}

TEST(SanitizeFileName, KeepsOnePlainNameOfThePageSuggestion) {
  struct Case {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"map.json", "map.json"},
      {"Projet été 2026.png", "Projet été 2026.png"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b", "a_b"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {" . name. ", "name"},
      {std::string("a\x01"
                   "b\x7f"
                   "c\n.txt"),
       "abc.txt"},
      {"bad\xC0\xAF"
       "utf8\xFF.txt",
       "badutf8.txt"},  // overlong "/" and a stray byte
      {"c1\xC2\x85"
       "char.txt",
       "c1char.txt"},  // U+0085, a C1 control
      {std::string(300, 'x') + ".json", std::string(250, 'x') + ".json"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(SanitizeFileName, CutsALongNameOnACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "é";  // 400 bytes
  std::string out = sanitize_file_name(name);
  EXPECT_LE(out.size(), 255u);
  EXPECT_EQ(out.size() % 2, 0u);
  EXPECT_EQ(out, name.substr(0, out.size()));
}

}  // namespace
}  // namespace velnor::shell

#include "shell/zoom.hpp"

namespace velnor::shell {
namespace {

TEST(NextZoom, StepsUpAndDownAndStopsAtTheEnds) {
  struct Case {
    double level;
    bool up;
    double expected;
  } cases[] = {
      {1.0, true, 1.1},  {1.0, false, 0.9}, {0.3, false, 0.3},
      {3.0, true, 3.0},  {1.3, true, 1.5},  {1.3, false, 1.25},  // between steps: the nearest step that way
      {5.0, false, 3.0}, {0.1, true, 0.3},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(next_zoom(c.level, c.up), c.expected) << c.level << " " << c.up;
}

}  // namespace
}  // namespace velnor::shell
