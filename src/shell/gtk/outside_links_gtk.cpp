// Links to the outside. A web view that refuses a link the user clicked leaves them with a dead
// link; an installed web application opens such a link in the user's browser instead. Only what
// the user did counts: scripts, redirects, frames loading by themselves and meta refreshes open
// nothing.
#include <string_view>

#include "config/external_schemes.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {

bool should_open_refused_navigation(WebKitNavigationAction* action, const url::Url& target) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && type != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) return false;
  if (!webkit_navigation_action_is_user_gesture(action) || webkit_navigation_action_is_redirect(action)) return false;
  // WebKit does not say which frame a navigation is for: a link the user clicked that aims at a
  // frame is the user's too, and goes to the browser like any other. A frame that navigates by
  // itself is no gesture and opens nothing.
  if (!config::is_external_scheme(target.scheme())) return false;
  // A form whose answer depends on what it sends cannot be handed over by address alone.
  return type != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
         g_strcmp0(webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action)), "GET") == 0;
}

}  // namespace velnor::shell::gtk
