#include "signin/browser_hand_off.hpp"

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "config/app_config.hpp"
#include "signin/signin.hpp"
#include "url/percent.hpp"

namespace velnor::signin {

namespace {

bool is_host_or_below(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// application/x-www-form-urlencoded, as the provider reads its query.
std::string form_decode(std::string_view text) {
  std::string plus_as_space(text);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return url::percent_decode(plus_as_space);
}

bool names_return_address(std::string_view query) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name = form_decode(pair.substr(0, eq));
    if ((name == "redirect_to" || name == "redirect_uri") &&
        form_decode(pair.substr(eq + 1)) == return_address()) {
      return true;
    }
  }
  return false;
}

struct Availability {
  std::mutex mutex;
  bool available = false;
  std::string why = "Sign-in is not available yet: Velnor is still starting";
  std::function<void(const std::string&)> notice;
};

// Never destroyed: the callback server's thread is never joined and may still ask while the
// process exits.
Availability& availability() {
  static auto* state = new Availability();
  return *state;
}

}  // namespace

const std::string& return_address() {
  static const std::string address =
      "http://localhost:" + std::to_string(AUTH_SERVER_PORT) + "/auth/callback";
  return address;
}

bool starts_signin(const url::Url& address) {
  if (address.scheme() != "https") return false;
  const std::string_view host = address.hostname();
  if (!is_host_or_below(host, build::SUPABASE_PROJECT_DOMAIN) &&
      host != build::GOOGLE_ACCOUNTS_HOST) {
    return false;
  }
  const auto query = address.query();
  return query && names_return_address(*query);
}

Expected<void> check_browser_hand_off(const url::Url& address) {
  if (!starts_signin(address)) return {};
  std::string why;
  std::function<void(const std::string&)> notice;
  {
    auto& state = availability();
    std::lock_guard lock(state.mutex);
    if (state.available) return {};
    why = state.why;
    notice = state.notice;
  }
  // Shown outside the lock: a notification is a round trip to the desktop.
  if (notice) notice(why);
  return fail(why);
}

Expected<void> check_browser_hand_off(std::string_view address) {
  const auto parsed = url::Url::parse(address);
  return parsed ? check_browser_hand_off(*parsed) : Expected<void>();
}

void note_browser_hand_off(const url::Url& address) {
  if (starts_signin(address)) pending_signin().start();
}

void note_browser_hand_off(std::string_view address) {
  if (const auto parsed = url::Url::parse(address)) note_browser_hand_off(*parsed);
}

PendingSignin& pending_signin() {
  static auto* pending = new PendingSignin();  // never destroyed, as above
  return *pending;
}

void set_signin_available() {
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.available = true;
}

void set_signin_unavailable(std::string why) {
  // A sign-in under way cannot come back any more.
  pending_signin().cancel();
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.available = false;
  state.why = std::move(why);
}

void set_user_notice(std::function<void(const std::string&)> notice) {
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.notice = std::move(notice);
}

}  // namespace velnor::signin
