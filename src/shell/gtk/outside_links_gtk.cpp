// Links to the outside. A web view that refuses a link the user clicked leaves them with a dead
// link; an installed web application opens such a link in the user's browser instead. Only what
// the user did counts: scripts, redirects, frames loading by themselves and meta refreshes open
// nothing.
#include <string_view>

#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {

bool open_in_default_program(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    g_warning("could not open %s: %s", uri.c_str(), error->message);
    return false;
  }
  return true;
}

void follow_refused_user_navigation(WebKitNavigationAction* action, const url::Url& target) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && type != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) return;
  if (!webkit_navigation_action_is_user_gesture(action) || webkit_navigation_action_is_redirect(action)) return;
  // WebKit does not say which frame a navigation is for: a link the user clicked that aims at a
  // frame is the user's too, and goes to the browser like any other. A frame that navigates by
  // itself is no gesture and opens nothing.
  const std::string_view scheme = target.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return;
  // A form whose answer depends on what it sends cannot be handed over by address alone.
  if (type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
      g_strcmp0(webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action)), "GET") != 0)
    return;
  open_in_default_program(std::string(target.href()));
}

}  // namespace velnor::shell::gtk
