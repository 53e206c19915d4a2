#include "shell/navigation_policy.hpp"

#include "config/external_schemes.hpp"

namespace velnor::shell {

namespace {

std::string origin_of(std::string_view address) {
  auto parsed = url::Url::parse(address);
  return parsed ? std::string(parsed->origin()) : std::string();
}

}  // namespace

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
  if (allowed(view, navigation)) return NavigationAction::proceed;
  // Only what the user did counts, and only an address that can be handed over as it is: a form
  // whose answer depends on what it sends cannot.
  const bool users_own = navigation.user_gesture && !navigation.redirect &&
                         (navigation.cause == NavigationCause::link || navigation.cause == NavigationCause::form_get);
  if (users_own && config::is_external_scheme(scheme)) return NavigationAction::cancel_and_open_outside;
  return NavigationAction::cancel;
}

bool NavigationPolicy::opens_outside(WebView& view, const NewWindowRequest& request) const {
  if (!request.user_gesture && request.since_user_input >= GESTURE_WINDOW) return false;
  const Navigation as_navigation{request.target, NavigationCause::other, true, false, std::nullopt};
  return allowed(view, as_navigation) && config::is_external_scheme(request.target.scheme());
}

}  // namespace velnor::shell
