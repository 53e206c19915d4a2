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
  bool user_gesture = false;        // the engine ties it to a user's click or key press
  bool redirect = false;            // a server's or a page's redirect
  std::optional<bool> top_frame{};  // empty where the engine does not say which frame it is for
  // The program itself asked for it (the token hand-off, through WebView::navigate): the
  // backend remembers what it asked its engine for, which no page can ask in its name.
  bool by_program = false;
  // For a redirect, the address it left, where the engine says; empty when it does not.
  std::optional<url::Url> redirected_from{};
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
