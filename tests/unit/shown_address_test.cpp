// What the program's lines show of an address: never a fragment, nor the value of a query
// parameter that carries a sign-in secret; everything else as it was, so a line still says where.
#include "console/shown_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velnor::console {
namespace {

TEST(ShownAddress, HidesFragmentsAndSecretParametersAndKeepsTheRest) {
  struct Case {
    std::string address;
    std::string shown;
  } cases[] = {
      {"https://velnor.app/", "https://velnor.app/"},
      {"https://velnor.app/help?topic=maps&page=2", "https://velnor.app/help?topic=maps&page=2"},
      {"https://velnor.app/app#access_token=eyJ.a.b&refresh_token=r", "https://velnor.app/app#<hidden>"},
      {"https://velnor.app/app#", "https://velnor.app/app#<hidden>"},
      {"https://velnor.app/app?code=6e1d3c9a", "https://velnor.app/app?code=<hidden>"},
      {"https://x.supabase.co/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2Flocalhost%3A19543"
       "%2Fauth%2Fcallback%2Fab12&state=s",
       "https://x.supabase.co/auth/v1/authorize?provider=google&redirect_to=<hidden>&state=<hidden>"},
      {"https://a.example/?access_token=1&provider_refresh_token=2&ID_TOKEN=3&client_secret=4",
       "https://a.example/?access_token=<hidden>&provider_refresh_token=<hidden>&ID_TOKEN=<hidden>"
       "&client_secret=<hidden>"},
      {"https://a.example/?%63ode=1&c%6Fde=2", "https://a.example/?%63ode=<hidden>&c%6Fde=<hidden>"},
      {"https://a.example/?code", "https://a.example/?code"},  // a name alone carries nothing
      {"https://a.example/?&&code=1&", "https://a.example/?&&code=<hidden>&"},
      {"https://a.example/?x=1#f?code=3", "https://a.example/?x=1#<hidden>"},
      {"https://user:pw@a.example:8443/p@q?x=@", "https://<hidden>@a.example:8443/p@q?x=@"},
      {"ftp://@a.example/", "ftp://<hidden>@a.example/"},
      {"not a URL #access_token=x", "not a URL #<hidden>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_address(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace velnor::console
