// What of an address may leave for the desktop: a mailto: address never names a file to attach.
#include "config/external_schemes.hpp"

#include <gtest/gtest.h>

namespace velnor::config {
namespace {

TEST(WithoutMailAttachments, TakesOutEveryAttachmentFieldAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Map&attach=/etc/passwd&body=hi", "mailto:a@example.com?subject=Map&body=hi"},
      {"mailto:a@example.com?ATTACHMENT=C:%5Cx.txt&cc=b@example.com", "mailto:a@example.com?cc=b@example.com"},
      {"MAILTO:a@example.com?Attach=x", "MAILTO:a@example.com"},
      {"mailto:a@example.com?%61ttach=x&%41TTACHMENT=y&subject=s", "mailto:a@example.com?subject=s"},
      {"mailto:a@example.com?subject=a;b&attach=x", "mailto:a@example.com?subject=a;b"},
      {"mailto:a@example.com?attach=x;subject=s", "mailto:a@example.com?subject=s"},
      {"mailto:a@example.com?%20attach%20=x", "mailto:a@example.com"},
      {"mailto:?attach=x&to=a@example.com", "mailto:?to=a@example.com"},
      {"mailto:a@example.com?body=x#y&attach=z", "mailto:a@example.com?body=x#y"},
      // Names that only resemble one, and every other kind of address, are left as they are.
      {"mailto:a@example.com?attached=1&subject=attach%3Dx", "mailto:a@example.com?attached=1&subject=attach%3Dx"},
      {"mailto:attach@example.com", "mailto:attach@example.com"},
      {"mailto:a@example.com?", "mailto:a@example.com"},
      {"https://velnor.app/?attach=x", "https://velnor.app/?attach=x"},
      {"tel:+1?attach=x", "tel:+1?attach=x"},
      {"", ""},
  };
  for (const auto& [address, left] : cases) EXPECT_EQ(without_mail_attachments(address), left) << address;
}

// The one check every desktop makes before it hands an address to its default program.
TEST(AddressForDesktop, OnlyWebMailAndPhoneAddressesWithoutAttachments) {
  const std::pair<const char*, const char*> taken[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"HTTP://Example.COM/a b", "HTTP://Example.COM/a b"},
      {"https://", "https://"},  // the kind decides; the default program reads the rest
      {"mailto:a@example.com?subject=Map&attach=/etc/passwd", "mailto:a@example.com?subject=Map"},
      {"tel:+1-555", "tel:+1-555"},
  };
  for (const auto& [uri, handed] : taken) {
    auto address = address_for_desktop(uri);
    ASSERT_TRUE(address) << uri;
    EXPECT_EQ(*address, handed);
  }
  for (const char* uri : {"C:\\windows\\system32\\notepad.exe", "C:/windows/win.ini", "\\\\server\\share\\f",
                          "file:///etc/passwd", "notepad", "javascript:alert(1)", "ms-settings:display",
                          "shell:startup", "ftp://example.com/", "velnor-evil://x", " https://x", "https", ""}) {
    auto address = address_for_desktop(uri);
    ASSERT_FALSE(address) << uri;
    EXPECT_EQ(address.error(), "could not open address: only web, mail and phone addresses leave the program");
  }
}

}  // namespace
}  // namespace velnor::config
