// What the frames of a page said of themselves: whether every frame that could have made a
// request is the service's own.
#include <gtest/gtest.h>

#include <vector>

#include "shell/page_frames.hpp"

namespace velnor::shell {
namespace {

constexpr std::string_view OWN = "https://velnor.app";

// Reports after a commit, in the order the frames made them, and what the page then is.
TEST(PageFrames, OnlyOwnWhileEveryFrameSinceTheCommitIsTheServices) {
  struct Report {
    const char* origin;
    bool top;
  };
  struct Case {
    const char* what;
    std::vector<Report> reports;
    const char* refused;  // nullptr: only the service's own frames
  };
  const Case cases[] = {
      {"nothing reported", {}, "the page's frames are not known yet"},
      {"the service's top document", {{"https://velnor.app", true}}, nullptr},
      {"and a frame of its own", {{"https://velnor.app", true}, {"https://velnor.app", false}}, nullptr},
      {"a frame of its own alone", {{"https://velnor.app", false}}, "the page's frames are not known yet"},
      {"a partner's frame",
       {{"https://velnor.app", true}, {"https://accounts.google.com", false}},
       "the page shows a frame of https://accounts.google.com"},
      {"a partner's frame reported first",
       {{"https://accounts.google.com", false}, {"https://velnor.app", true}},
       "the page shows a frame of https://accounts.google.com"},
      {"a frame of a subdomain",
       {{"https://velnor.app", true}, {"https://cdn.velnor.app", false}},
       "the page shows a frame of https://cdn.velnor.app"},
      {"a sandboxed or data: frame",
       {{"https://velnor.app", true}, {"null", false}},
       "the page shows a frame of an opaque origin"},
      {"a partner's top document",
       {{"https://accounts.google.com", true}, {"https://velnor.app", false}},
       "the page shows a frame of https://accounts.google.com"},
      {"the first other origin is named",
       {{"https://velnor.app", true}, {"https://a.supabase.co", false}, {"https://accounts.google.com", false}},
       "the page shows a frame of https://a.supabase.co"},
  };
  for (const auto& c : cases) {
    PageFrames frames{std::string(OWN)};
    frames.committed();
    for (const auto& r : c.reports) frames.started(r.origin, r.top);
    auto own = frames.only_own();
    if (!c.refused) {
      EXPECT_TRUE(own) << c.what << ": " << own.error();
    } else {
      ASSERT_FALSE(own) << c.what;
      EXPECT_EQ(own.error(), c.refused) << c.what;
    }
  }
}

// A frame once shown counts until the next top document, which starts unknown again.
TEST(PageFrames, ACommitForgetsTheOldDocumentsFrames) {
  PageFrames frames{std::string(OWN)};
  EXPECT_FALSE(frames.only_own());  // before any document
  frames.started("https://velnor.app", true);
  frames.started("https://accounts.google.com", false);
  frames.started("https://velnor.app", true);  // shown again from the back-forward cache
  EXPECT_FALSE(frames.only_own());
  frames.committed();
  EXPECT_FALSE(frames.only_own());
  frames.started("https://velnor.app", true);
  EXPECT_TRUE(frames.only_own());
}

}  // namespace
}  // namespace velnor::shell
