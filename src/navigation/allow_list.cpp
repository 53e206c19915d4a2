// The navigation allow-list: eleven fixed entries, exact or suffix, tested in order on the
// URL's host byte for byte. Nothing in the host is altered: "velnor.app." and "VELNOR.app" in a
// non-special URL are other hosts than "velnor.app" as far as this list is concerned.
#include "navigation/allow_list.hpp"

#include <cstdio>

#include "config/app_config.hpp"
#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::navigation {
namespace {

using config::is_plain_domain;
using config::SERVICE_DOMAIN;

static_assert(is_plain_domain(build::SUPABASE_PROJECT_DOMAIN),
              "VELNOR_SUPABASE_PROJECT_DOMAIN must be a lower-case domain");
static_assert(is_plain_domain(build::SUPABASE_DOMAIN), "VELNOR_SUPABASE_DOMAIN must be a lower-case domain");
static_assert(is_plain_domain(build::GOOGLE_ACCOUNTS_HOST),
              "VELNOR_GOOGLE_ACCOUNTS_HOST must be a lower-case host name");
static_assert(is_plain_domain(build::GOOGLE_DOMAIN), "VELNOR_GOOGLE_DOMAIN must be a lower-case domain");
static_assert(is_plain_domain(build::GOOGLE_API_DOMAIN), "VELNOR_GOOGLE_API_DOMAIN must be a lower-case domain");
static_assert(is_plain_domain(build::GOOGLE_STATIC_DOMAIN), "VELNOR_GOOGLE_STATIC_DOMAIN must be a lower-case domain");
static_assert(is_plain_domain(build::APPLE_DOMAIN), "VELNOR_APPLE_DOMAIN must be a lower-case domain");

std::string below(std::string_view domain) {
  std::string pattern = ".";
  pattern += domain;
  return pattern;
}

bool matches(const AllowEntry& entry, std::string_view host) {
  if (entry.kind == MatchKind::EXACT) return host == entry.pattern;
  return host.size() >= entry.pattern.size() && host.substr(host.size() - entry.pattern.size()) == entry.pattern;
}

}  // namespace

const std::array<AllowEntry, 11>& allow_list() {
  static const std::array<AllowEntry, 11> list = {{
      {std::string(SERVICE_DOMAIN), MatchKind::EXACT},
      {below(SERVICE_DOMAIN), MatchKind::SUFFIX},
      {"localhost", MatchKind::EXACT},
      {"127.0.0.1", MatchKind::EXACT},
      {below(build::SUPABASE_PROJECT_DOMAIN), MatchKind::SUFFIX},
      {below(build::SUPABASE_DOMAIN), MatchKind::SUFFIX},
      {std::string(build::GOOGLE_ACCOUNTS_HOST), MatchKind::EXACT},
      {below(build::GOOGLE_DOMAIN), MatchKind::SUFFIX},
      {below(build::GOOGLE_API_DOMAIN), MatchKind::SUFFIX},
      {below(build::GOOGLE_STATIC_DOMAIN), MatchKind::SUFFIX},
      {below(build::APPLE_DOMAIN), MatchKind::SUFFIX},
  }};
  return list;
}

bool is_host_allowed(std::string_view host) {
  for (const auto& entry : allow_list()) {
    if (matches(entry, host)) return true;
  }
  return false;
}

bool is_navigation_allowed(const url::Url& target) {
  // hostname() is the serialised host: ASCII (punycode, lower case) for a special URL's
  // domain, dotted decimal for IPv4, "[...]" for IPv6, as written for an opaque host, and
  // empty when the URL has no host at all.
  if (is_host_allowed(target.hostname())) return true;
  log_blocked_navigation(target);
  return false;
}

void log_blocked_navigation(const url::Url& target) {
  std::string line = "[Velnor] Blocked navigation to: ";
  line += console::shown_address(target.href());
  console::write_line(stdout, line);
}

}  // namespace velnor::navigation
