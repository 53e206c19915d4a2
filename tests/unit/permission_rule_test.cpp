// What a page is given without asking the user: the clipboard, to the service's own pages whose
// frames are all the service's, and nothing else.
#include <gtest/gtest.h>

#include <optional>

#include "shell/permission_rule.hpp"

namespace velnor::shell {
namespace {

// Judges a table of requests with judge_permission against one service origin and two frame
// records prepared beforehand: one where only the service's own frame has started, one where a
// frame of another site has started as well. A row's `refused` is both the verdict and the text,
// since null expects a grant and anything else must equal the error word for word. Rewording an
// error in the rule therefore means rewording its row.
constexpr std::string_view OWN = "https://velnor.app";

TEST(PermissionRule, OnlyTheClipboardOnlyForTheServicesOwnPages) {
  PageFrames own_frames{std::string(OWN)};
  own_frames.committed();
  own_frames.started(OWN, true);
  PageFrames mixed_frames{std::string(OWN)};
  mixed_frames.committed();
  mixed_frames.started(OWN, true);
  // The one difference between the two records; the row that uses this one expects the origin
  // quoted in its error.
  mixed_frames.started("https://ads.example", false);

  struct Case {
    const char* what;
    PermissionRequest request;
    const PageFrames* frames;
    const char* refused;  // nullptr: granted
  };
  const Case cases[] = {
      {"the service's page reads the clipboard", {true, "https://velnor.app/app", std::nullopt}, &own_frames, nullptr},
      {"and the engine names the page itself",
       {true, "https://velnor.app/app", "https://velnor.app/"},
       &own_frames,
       nullptr},
      {"a camera, even for the service", {false, "https://velnor.app/app", std::nullopt}, &own_frames, ""},
      {"another site shown", {true, "https://accounts.google.com/", std::nullopt}, &own_frames, ""},
      {"a subdomain of the service", {true, "https://www.velnor.app/", std::nullopt}, &own_frames, ""},
      {"the service over http", {true, "http://velnor.app/", std::nullopt}, &own_frames, ""},
      {"an address that is none", {true, "", std::nullopt}, &own_frames, ""},
      {"a frame of another site in the page",
       {true, "https://velnor.app/app", std::nullopt},
       &mixed_frames,
       "the page shows a frame of https://ads.example, so the frame that asked cannot be told"},
      {"frames not known",
       {true, "https://velnor.app/app", std::nullopt},
       nullptr,
       "the page's frames are not known, so the frame that asked cannot be told"},
      {"the engine names a frame of another site",
       {true, "https://velnor.app/app", "https://ads.example/frame"},
       &own_frames,
       "the frame that asked is another site's"},
  };
  for (const auto& c : cases) {
    auto judged = judge_permission(c.request, OWN, c.frames);
    if (!c.refused) {
      EXPECT_TRUE(judged) << c.what << ": " << (judged ? "" : judged.error());
      continue;
    }
    // Fatal, because the error read next exists only for a refusal. A row granted by mistake ends
    // the test here and leaves the later rows unjudged.
    ASSERT_FALSE(judged) << c.what;
    EXPECT_EQ(judged.error(), c.refused) << c.what;
  }
  // Outside the table because the loop passes OWN for every row.
  EXPECT_FALSE(judge_permission({true, "https://velnor.app/", std::nullopt}, "", &own_frames)) << "no service origin";
}

}  // namespace
}  // namespace velnor::shell
