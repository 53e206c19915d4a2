// The shell's side of the sign-in override: which page loads get it.
// The script's behaviour in a page is tested under Node (tests/js).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "signin/page_load.hpp"
#include "signin/signin.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::signin {
namespace {

struct RecordingView : shell::WebView {
  std::vector<std::string> scripts;
  std::string_view label() const override { return "main"; }
  void evaluate_script(std::string_view script) override { scripts.emplace_back(script); }
  void navigate(const url::Url&) override {}
  void bring_forward() override {}
  std::string address() const override { return {}; }
  void deliver_events(std::string_view) override {}
};

TEST(SigninOverride, InjectedIntoEveryLoadOfTheServicesOwnOrigin) {
  const std::string domain(config::SERVICE_DOMAIN);
  std::string upper = domain;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::string url;
    bool injected;
  };
  const Case cases[] = {
      {"https://" + domain + "/", true},
      {"https://" + domain + "/app#access_token=x", true},
      {"https://" + upper + "/board", true},  // the parser lowers the host
      {"https://" + domain + ":443/board", true},
      // Elsewhere, whatever its address names.
      {"https://www." + domain + "/pricing", false},
      {"http://" + domain + "/", false},
      {"https://" + domain + ":8443/", false},
      {"https://accounts.example.org/login?return_to=https://" + domain + "/app", false},
      {"https://elsewhere.example/?" + domain, false},
      {"https://example.org/#" + domain, false},
      {"https://" + domain + ".elsewhere.example/", false},
      {"http://localhost:19543/auth/callback", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = url::Url::parse(c.url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(is_service_page(*parsed), c.injected);
    RecordingView view;
    // Both notifications of a load inject; the script itself installs once per document.
    for (auto phase : {shell::LoadPhase::started, shell::LoadPhase::finished}) {
      handle_page_load(view, shell::PageLoadEvent{*parsed, phase});
    }
    if (c.injected) {
      ASSERT_EQ(view.scripts.size(), 2u);
      EXPECT_EQ(view.scripts[0], SIGNIN_OVERRIDE_SCRIPT);
      EXPECT_EQ(view.scripts[1], SIGNIN_OVERRIDE_SCRIPT);
    } else {
      EXPECT_TRUE(view.scripts.empty());
    }
  }
}

}  // namespace
}  // namespace velnor::signin
