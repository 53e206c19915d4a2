// Fuzzes the navigation allow-list with any URL text. What it must hold for every input:
// - the answer depends on the host alone, and is the same for the URL read back from its href;
// - an admitted host is one of the listed hosts or lies below a listed domain at a label
//   boundary: no look-alike ("xvelnor.app", "velnor.app.evil.example", a trailing dot) gets in;
// - the refusal line stays one line, whatever the URL held.
//
// Input: the URL text; with a first byte of 0x01 the rest is a host put into "https://<host>/",
// which reaches the host parser with fewer mutations wasted on the scheme.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "navigation/allow_list.hpp"
#include "url/url.hpp"
#include "velnor/build_settings.hpp"

namespace {

using velnor::url::Url;
namespace build = velnor::build;
namespace config = velnor::config;
namespace navigation = velnor::navigation;

[[noreturn]] void broken(const char* what, std::string_view href) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(href.size()), href.data());
  std::abort();
}

bool is_below(std::string_view host, std::string_view domain) {
  // An empty first label (".velnor.app") counts as below, as in the list; it resolves nowhere.
  return host.size() >= domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

// The hosts the web view may show, written out from the build settings rather than from the
// list itself.
bool may_be_shown(std::string_view host) {
  const std::string_view service = config::SERVICE_DOMAIN;
  if (host == service || is_below(host, service)) return true;
  if (host == "localhost" || host == "127.0.0.1" || host == build::GOOGLE_ACCOUNTS_HOST) {
    return true;
  }
  for (std::string_view domain :
       {std::string_view(build::SUPABASE_PROJECT_DOMAIN), std::string_view(build::SUPABASE_DOMAIN),
        std::string_view(build::GOOGLE_DOMAIN), std::string_view(build::GOOGLE_API_DOMAIN),
        std::string_view(build::GOOGLE_STATIC_DOMAIN), std::string_view(build::APPLE_DOMAIN)}) {
    if (is_below(host, domain)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every refusal writes a line; a fuzzing run makes millions of them.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text.front() == '\x01') text = "https://" + text.substr(1) + "/";
  const auto url = Url::parse(text);
  if (!url) return 0;

  const bool allowed = navigation::is_navigation_allowed(*url);
  const std::string_view host = url->hostname();
  if (allowed != navigation::is_host_allowed(host)) broken("answer is not the host's", url->href());
  if (allowed && !may_be_shown(host)) broken("admitted a host that is not listed", url->href());
  if (!allowed && may_be_shown(host)) broken("refused a listed host", url->href());

  const auto again = Url::parse(url->href());
  if (!again || navigation::is_navigation_allowed(*again) != allowed) {
    broken("the href reads back with another answer", url->href());
  }
  if (url->href().find_first_of("\r\n") != std::string_view::npos) {
    broken("the refusal line would break", url->href());
  }
  return 0;
}
