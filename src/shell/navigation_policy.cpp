#include "shell/navigation_policy.hpp"

#include "config/external_schemes.hpp"
#include "navigation/allow_list.hpp"
#include "navigation/top_document.hpp"

namespace velnor::shell {

namespace {

std::string origin_of(std::string_view address) {
  auto parsed = url::Url::parse(address);
  return parsed ? std::string(parsed->origin()) : std::string();
}

}  // namespace

bool admits_signin_material(const Navigation& navigation) {
  if (!navigation::carries_signin_material(navigation.target)) return true;
  if (navigation.by_program) return true;
  return navigation.redirect && navigation.redirected_from &&
         navigation::is_signin_host(navigation.redirected_from->hostname());
}

NavigationPolicy::NavigationPolicy(const std::vector<Extension>& extensions, std::string_view home)
    : extensions_(extensions), home_(url::Url::parse(home)) {}

bool NavigationPolicy::allowed(WebView& view, const Navigation& navigation) const {
  for (const Extension& ext : extensions_)
    if (ext.on_navigation && !ext.on_navigation(view, navigation)) return false;
  return true;
}

NavigationAction NavigationPolicy::decide(WebView& view, const Navigation& navigation, std::string_view shown) const {
  const url::Url& target = navigation.target;
  const std::string_view scheme = target.scheme();
  // A link followed on a page of the service's own (by the user, or by the page's script on an
  // anchor) to a blob: or data: address is an export. A frame whose source is such an address is
  // content, not an export; which frame followed the link is judged when the download starts.
  if ((scheme == "blob" || scheme == "data") && navigation.cause == NavigationCause::link && home_) {
    const std::string home_origin(home_->origin());
    const bool export_of_ours =
        origin_of(shown) == home_origin && (scheme == "data" || origin_of(target.pathname()) == home_origin);
    if (export_of_ours) return NavigationAction::download;
  }
  // Only what the user did counts, and only an address that can be handed over as it is: a form
  // whose answer depends on what it sends cannot.
  const bool users_own = navigation.user_gesture && !navigation.redirect &&
                         (navigation.cause == NavigationCause::link || navigation.cause == NavigationCause::form_get);
  const bool may_leave = users_own && config::is_external_scheme(scheme);
  if (!allowed(view, navigation))
    return may_leave ? NavigationAction::cancel_and_open_outside : NavigationAction::cancel;
  if (!admits_signin_material(navigation)) {
    navigation::log_blocked_navigation(target);
    return NavigationAction::cancel;
  }
  // A frame may show a partner's web page; nothing but the web (file://localhost, which the
  // allow-list's host admits) has any business in a frame or at the top.
  const bool web = scheme == "https" || scheme == "http";
  if ((navigation.top_frame == false && web) || navigation::may_be_top_document(target))
    return NavigationAction::proceed;
  if (may_leave) return NavigationAction::cancel_and_open_outside;
  if (navigation.top_frame == true || !web) {
    navigation::log_blocked_navigation(target);
    return NavigationAction::cancel;
  }
  return NavigationAction::proceed;
}

NavigationAction NavigationPolicy::decide_response(const Navigation& navigation) const {
  const bool refused = !admits_signin_material(navigation) ||
                       (navigation.top_frame != false && !navigation::may_be_top_document(navigation.target));
  if (!refused) return NavigationAction::proceed;
  navigation::log_blocked_navigation(navigation.target);
  return NavigationAction::cancel;
}

bool NavigationPolicy::opens_outside(WebView& view, const NewWindowRequest& request) const {
  if (!request.user_gesture && request.since_user_input >= GESTURE_WINDOW) return false;
  const Navigation as_navigation{request.target, NavigationCause::other, true, false, std::nullopt};
  return allowed(view, as_navigation) && config::is_external_scheme(request.target.scheme());
}

}  // namespace velnor::shell
