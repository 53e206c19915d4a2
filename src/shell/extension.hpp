// Extensions: named pairs of hooks applied to every web view of the application.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "shell/webview.hpp"

namespace velnor::shell {

enum class NavigationCause {
  link,       // a link followed
  form_get,   // a form sent with GET: its answer is its address
  form_post,  // a form sent otherwise
  other,      // a script, a reload, back or forward, the program itself
};

// A navigation the engine is about to make, as a backend tells it.
struct Navigation {
  url::Url target;
  NavigationCause cause = NavigationCause::other;
  bool user_gesture = false;      // the engine ties it to a user's click or key press
  bool redirect = false;          // a server's or a page's redirect
  std::optional<bool> top_frame;  // empty where the engine does not say which frame it is for
};

// Answers true to let a navigation go ahead, false to cancel it.
using NavigationHook = std::function<bool(WebView&, const Navigation&)>;
using PageLoadHook = std::function<void(WebView&, const PageLoadEvent&)>;

struct Extension {
  std::string name;
  NavigationHook on_navigation;  // may be empty: allow
  PageLoadHook on_page_load;     // may be empty
};

}  // namespace velnor::shell
