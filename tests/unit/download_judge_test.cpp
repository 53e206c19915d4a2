// Whose download is saved: judged by the frame that asked for it.
#include <gtest/gtest.h>

#include "shell/download_judge.hpp"

namespace velnor::shell {
namespace {

constexpr std::string_view OWN = "https://velnor.app";

TEST(JudgeDownload, ByTheFrameThatAsked) {
  PageFrames own_page{std::string(OWN)};
  own_page.started("https://velnor.app", true);
  PageFrames framed_page{std::string(OWN)};
  framed_page.started("https://velnor.app", true);
  framed_page.started("https://accounts.google.com", false);
  PageFrames unknown_page{std::string(OWN)};
  using Header = std::optional<std::string_view>;
  struct Case {
    const char* address;
    Header referer;
    Header fetch_site;
    const PageFrames* frames;
    const char* refused;  // nullptr: saved
  };
  const Case cases[] = {
      // http(s): the Referer's origin, else a same-origin fetch's own.
      {"https://velnor.app/export.csv", "https://velnor.app/app/map", {}, &framed_page, nullptr},
      {"https://velnor.app/export.csv", "https://velnor.app/", "same-origin", nullptr, nullptr},
      {"https://files.velnor.app/x.bin", "https://velnor.app/", "same-site", nullptr, nullptr},
      {"https://velnor.app/export.csv", {}, "same-origin", nullptr, nullptr},
      {"https://accounts.google.com/file.bin",
       "https://accounts.google.com/frame",
       {},
       &own_page,
       "started by https://accounts.google.com"},
      {"https://velnor.app/export.csv", "https://accounts.google.com/", "cross-site", &own_page,
       "started by https://accounts.google.com"},
      {"https://accounts.google.com/file.bin", {}, "same-origin", &own_page, "started by https://accounts.google.com"},
      {"https://velnor.app/export.csv", {}, "cross-site", &own_page, "started by a frame that cannot be told"},
      {"https://velnor.app/export.csv", {}, "same-site", &own_page, "started by a frame that cannot be told"},
      {"https://velnor.app/export.csv", {}, "none", &own_page, "started by a frame that cannot be told"},
      {"https://velnor.app/export.csv", {}, {}, &own_page, "started by a frame that cannot be told"},
      {"https://velnor.app/export.csv", "no address", "same-origin", &own_page,
       "started by a frame that cannot be told"},
      {"http://velnor.app/export.csv", "http://velnor.app/", {}, &own_page, "started by http://velnor.app"},
      // blob: the origin that made it.
      {"blob:https://velnor.app/6f93d9b0-7e82-4210-b699-9ddb53bf797d", {}, {}, &framed_page, nullptr},
      {"blob:https://accounts.google.com/a1e846f4", {}, {}, &own_page, "started by https://accounts.google.com"},
      {"blob:null/a1e846f4", {}, {}, &own_page, "started by an opaque origin"},
      // data: only while every frame of the page is the service's.
      {"data:text/plain,hello", {}, {}, &own_page, nullptr},
      {"data:text/plain,hello", "https://velnor.app/", "same-origin", &framed_page,
       "started while the page shows a frame of https://accounts.google.com, so the frame that asked cannot be told"},
      {"data:text/plain,hello",
       {},
       {},
       &unknown_page,
       "started while the page's frames are not known yet, so the frame that asked cannot be told"},
      {"data:text/plain,hello",
       {},
       {},
       nullptr,
       "started in a page that is not known, so the frame that asked cannot be told"},
      // Nothing else.
      {"file:///etc/passwd", "https://velnor.app/", "same-origin", &own_page, "of an address of another kind (file:)"},
      {"about:blank", {}, {}, &own_page, "of an address of another kind (about:)"},
  };
  for (const auto& c : cases) {
    auto address = url::Url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    auto judged = judge_download({*address, c.referer, c.fetch_site}, OWN, c.frames);
    if (!c.refused) {
      EXPECT_TRUE(judged) << c.address << ": " << judged.error();
    } else {
      ASSERT_FALSE(judged) << c.address << " from " << c.referer.value_or("(no Referer)");
      EXPECT_EQ(judged.error(), c.refused) << c.address;
    }
  }
}

TEST(JudgeDownload, ADataAddressIsShownByItsMediaTypeOnlyAndAnyOtherAsLinesShowAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"data:text/plain;charset=utf-8,a%20whole%20map", "data:text/plain;charset=utf-8,…"},
      {"data:,x", "data:,…"},
      {"https://velnor.app/export.csv?a=1", "https://velnor.app/export.csv?a=1"},
      {"https://storage.googleapis.com/b/map.csv?token=t1&X-Goog-Signature=s1#f",
       "https://storage.googleapis.com/b/map.csv?token=<hidden>&X-Goog-Signature=<hidden>#<hidden>"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(shown_download_address(*url::Url::parse(address)), shown);
}

}  // namespace
}  // namespace velnor::shell
