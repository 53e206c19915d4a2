// What the window's top document may be, and which addresses carry sign-in material: tables on
// the build's own settings, so a build with other hosts is checked the same way.
#include "navigation/top_document.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/app_config.hpp"
#include "navigation/allow_list.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::navigation {
namespace {

const std::string SERVICE(config::SERVICE_DOMAIN);
const std::string ACCOUNTS(build::GOOGLE_ACCOUNTS_HOST);
const std::string APPLE_SIGNIN(build::APPLE_SIGNIN_HOST);
const std::string PROJECT(build::SUPABASE_PROJECT_HOST);

url::Url parsed(const std::string& text) {
  auto url = url::Url::parse(text);
  if (!url) throw std::runtime_error("test URL does not parse: " + text);
  return *url;
}

TEST(TopDocument, OnlyTheServiceAndThePartnersSignInHosts) {
  const std::pair<std::string, bool> cases[] = {
      {"https://" + SERVICE + "/", true},
      {"https://" + SERVICE + "/app#access_token=x", true},
      {"http://" + SERVICE + "/", true},
      {"https://www." + SERVICE + "/pricing", true},
      {"https://a.b." + SERVICE + ":8443/", true},
      {"https://" + ACCOUNTS + "/o/oauth2/v2/auth", true},
      {"https://" + APPLE_SIGNIN + "/auth/authorize", true},
      {"https://" + PROJECT + "/auth/v1/authorize?provider=google", true},
      // Hosts the allow-list admits whose pages anyone can write, and partner hosts that sign no
      // one in.
      {"https://storage.googleapis.com/bucket/x.html", false},
      {"https://docs.google.com/document/d/1", false},
      {"https://sites.google.com/view/x", false},
      {"https://someone-else.supabase.co/storage/v1/x.html", false},
      {"https://www.apple.com/", false},
      {"https://supabase.com/dashboard", false},
      {"https://fonts.gstatic.com/x", false},
      {"https://x." + ACCOUNTS + "/", false},
      {"https://x." + PROJECT + "/", false},
      // The local machine, other schemes, other spellings.
      {"http://127.0.0.1:19543/auth/callback/x", false},
      {"http://localhost/", false},
      {"file://localhost/etc/passwd", false},
      {"file://127.0.0.1/etc/passwd", false},
      {"file:///etc/passwd", false},
      {"ftp://" + SERVICE + "/", false},
      {"wss://" + SERVICE + "/", false},
      {"blob:https://" + SERVICE + "/0b4f", false},
      {"data:text/html,<p>x", false},
      {"about:blank", false},
      {"https://" + SERVICE + "./", false},
      {"https://x" + SERVICE + "/", false},
      {"https://" + SERVICE + ".evil.example/", false},
  };
  for (const auto& [address, top] : cases) {
    const url::Url url = parsed(address);
    EXPECT_EQ(may_be_top_document(url), top) << address;
    // A second rule, never a wider one: what may be the top is allowed at all.
    if (top) {
      EXPECT_TRUE(is_host_allowed(url.hostname())) << address;
    }
  }
}

TEST(TopDocument, SignInMaterialIsTokensOrTheReturnPathsCode) {
  const std::pair<std::string, bool> cases[] = {
      {"https://" + SERVICE + "/app#access_token=a&refresh_token=r", true},
      {"https://" + SERVICE + "/#refresh_token=r", true},
      {"https://" + SERVICE + "/board#x=1&provider_token=p", true},
      {"https://" + SERVICE + "/app?access_token=a", true},  // the client reads the query too
      {"https://" + SERVICE + "/app#%61ccess_token=a", true},
      {"https://" + SERVICE + "/app?code=c", true},
      {"https://" + SERVICE + "/app?state=s&code=c", true},
      {"https://www." + SERVICE + "/app#access_token=a", true},
      {"http://" + SERVICE + "/app#access_token=a", true},
      // Nothing that signs anyone in.
      {"https://" + SERVICE + "/app", false},
      {"https://" + SERVICE + "/app#", false},
      {"https://" + SERVICE + "/app#error=access_denied&error_description=x", false},
      {"https://" + SERVICE + "/board?code=share-123", false},  // a code elsewhere than the return path
      {"https://" + SERVICE + "/app/x?code=c", false},
      {"https://" + SERVICE + "/app#code=c", false},
      {"https://" + SERVICE + "/app#token=a&access=b", false},
      {"https://" + SERVICE + "/app#xaccess_token=a", false},
      {"https://" + SERVICE + "/app?q=access_token", false},
      // Another site's address is not the service's to be signed in with.
      {"https://" + PROJECT + "/auth/v1/callback#access_token=a", false},
      {"https://evil.example/app#access_token=a", false},
  };
  for (const auto& [address, material] : cases)
    EXPECT_EQ(carries_signin_material(parsed(address)), material) << address;
}

TEST(TopDocument, TheSignInHostsAreTheBuildsThree) {
  EXPECT_EQ(signin_hosts().size(), 3u);
  for (const std::string& host : {ACCOUNTS, APPLE_SIGNIN, PROJECT}) EXPECT_TRUE(is_signin_host(host)) << host;
  for (const std::string& host : {SERVICE, std::string(build::GOOGLE_DOMAIN), std::string("")})
    EXPECT_FALSE(is_signin_host(host)) << host;
}

}  // namespace
}  // namespace velnor::navigation
