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
      // A sign-in's value in the path, the segment after the callback server's two routes.
      {"http://localhost:19543/auth/callback/ab12cd", "http://localhost:19543/auth/callback/<hidden>"},
      {"http://localhost:19543/auth/complete/ab12/x?y=1", "http://localhost:19543/auth/complete/<hidden>/x?y=1"},
      {"http://localhost:19543/auth/callback/", "http://localhost:19543/auth/callback/"},
      {"http://localhost:19543/auth/callback", "http://localhost:19543/auth/callback"},
      {"https://a.example/auth/callback/v1/auth/complete/v2",
       "https://a.example/auth/callback/<hidden>/auth/complete/<hidden>"},
      {"https://a.example/x?next=/auth/callback/v", "https://a.example/x?next=/auth/callback/v"},
      // Any name that speaks of a secret, in any case; "&" and ";" both separate.
      {"https://s.example/o?X-Amz-Signature=1&X-Goog-Signature=2&sig=3&signature=4",
       "https://s.example/o?X-Amz-Signature=<hidden>&X-Goog-Signature=<hidden>&sig=<hidden>&signature=<hidden>"},
      {"https://s.example/o?apikey=1&API_KEY=2&key=3&otp=4&auth_code=5",
       "https://s.example/o?apikey=<hidden>&API_KEY=<hidden>&key=<hidden>&otp=<hidden>&auth_code=<hidden>"},
      {"https://s.example/o?Authorization=1&sessionid=2&Credential=3&X-Amz-Credential=4",
       "https://s.example/o?Authorization=<hidden>&sessionid=<hidden>&Credential=<hidden>&X-Amz-Credential=<hidden>"},
      {"https://s.example/o;jsessionid=9?a=1;token=2;b=3&code=4",
       "https://s.example/o;jsessionid=<hidden>?a=1;token=<hidden>;b=3&code=<hidden>"},
      {"https://s.example/a;v=1;key=k/b;x", "https://s.example/a;v=1;key=<hidden>/b;x"},
      {"https://s.example/o?topic=maps;page=2", "https://s.example/o?topic=maps;page=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_address(c.address), c.shown) << c.address;
}

TEST(ShownAddress, AnInvalidAddressIsShownByItsLengthAlone) {
  EXPECT_EQ(shown_invalid_address("https://[::1/?token=secret"), "of 26 bytes");
  EXPECT_EQ(shown_invalid_address(""), "of 0 bytes");
}

}  // namespace
}  // namespace velnor::console
