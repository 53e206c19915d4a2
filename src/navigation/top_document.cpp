#include "navigation/top_document.hpp"

#include <algorithm>
#include <string>

#include "config/app_config.hpp"
#include "url/percent.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::navigation {
namespace {

using config::is_plain_domain;
using config::SERVICE_DOMAIN;

constexpr bool lies_below(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() + 1 && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

static_assert(is_plain_domain(build::APPLE_SIGNIN_HOST), "VELNOR_APPLE_SIGNIN_HOST must be a lower-case host name");
static_assert(lies_below(build::APPLE_SIGNIN_HOST, build::APPLE_DOMAIN),
              "VELNOR_APPLE_SIGNIN_HOST must lie below VELNOR_APPLE_DOMAIN");
static_assert(is_plain_domain(build::SUPABASE_PROJECT_HOST),
              "VELNOR_SUPABASE_PROJECT_HOST must be a lower-case host name");
static_assert(lies_below(build::SUPABASE_PROJECT_HOST, build::SUPABASE_PROJECT_DOMAIN),
              "VELNOR_SUPABASE_PROJECT_HOST must lie below VELNOR_SUPABASE_PROJECT_DOMAIN");
static_assert(lies_below(build::GOOGLE_ACCOUNTS_HOST, build::GOOGLE_DOMAIN),
              "VELNOR_GOOGLE_ACCOUNTS_HOST must lie below VELNOR_GOOGLE_DOMAIN");
static_assert(lies_below("a.velnor.app", "velnor.app") && !lies_below("avelnor.app", "velnor.app") &&
              !lies_below("velnor.app", "velnor.app") && !lies_below(".velnor.app", "velnor.app"));

constexpr std::array<std::string_view, 3> SIGNIN_HOSTS = {build::GOOGLE_ACCOUNTS_HOST, build::APPLE_SIGNIN_HOST,
                                                          build::SUPABASE_PROJECT_HOST};

// A name of application/x-www-form-urlencoded text as URLSearchParams decodes it.
std::string decoded(std::string_view name) {
  std::string plus_as_space(name);
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return url::percent_decode(plus_as_space);
}

// Whether form-encoded `text` has a parameter whose decoded name is one of `names`.
template <std::size_t N>
bool names_any(std::string_view text, const std::array<std::string_view, N>& names) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    const std::string name = decoded(pair.substr(0, pair.find('=')));
    for (std::string_view wanted : names)
      if (name == wanted) return true;
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return false;
}

constexpr std::array<std::string_view, 3> TOKEN_NAMES = {"access_token", "refresh_token", "provider_token"};
constexpr std::array<std::string_view, 1> CODE_NAMES = {"code"};

std::string_view signin_return_path() {
  static const auto service = url::Url::parse(config::APP_CONFIG.service_url);
  return service ? service->pathname() : std::string_view("/app");
}

}  // namespace

bool is_service_host(std::string_view host) { return host == SERVICE_DOMAIN || lies_below(host, SERVICE_DOMAIN); }

const std::array<std::string_view, 3>& signin_hosts() { return SIGNIN_HOSTS; }

bool is_signin_host(std::string_view host) {
  for (std::string_view signin : SIGNIN_HOSTS)
    if (host == signin) return true;
  return false;
}

bool may_be_top_document(const url::Url& target) {
  const std::string_view scheme = target.scheme();
  if (scheme != "https" && scheme != "http") return false;
  const std::string_view host = target.hostname();
  return is_service_host(host) || is_signin_host(host);
}

bool carries_signin_material(const url::Url& target) {
  if (!is_service_host(target.hostname())) return false;
  const std::string_view query = target.query().value_or("");
  if (names_any(target.fragment().value_or(""), TOKEN_NAMES) || names_any(query, TOKEN_NAMES)) return true;
  return target.pathname() == signin_return_path() && names_any(query, CODE_NAMES);
}

}  // namespace velnor::navigation
