// The rules a backend asks when its engine is about to navigate or open a window. A backend
// hands over what its engine says of the request, in these neutral values, and carries out the
// answer; the rules themselves are here, the same for every engine.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/extension.hpp"
#include "url/url.hpp"

namespace velnor::shell {

// Whether sign-in material may enter with this navigation: none is carried, or the program
// asked for it, or a redirect brings it from a sign-in host.
bool admits_signin_material(const Navigation& navigation);

// How long after a real click or key press a page may still open a window: long enough for a
// sign-in button whose handler awaits a network round trip before it opens the provider's page.
inline constexpr std::chrono::seconds GESTURE_WINDOW{10};

// What a backend does with a navigation.
enum class NavigationAction {
  proceed,
  cancel,
  cancel_and_open_outside,  // refused here, but the user asked for it: the system browser opens it
  download,                 // an export of the service's own page: saved, not shown
};

// The page's request for a new window: there is none inside this program, so the answer is
// whether the address goes to the system's default program.
struct NewWindowRequest {
  url::Url target;
  bool user_gesture = false;  // the engine ties the request to a user's gesture
  std::chrono::steady_clock::duration since_user_input = std::chrono::steady_clock::duration::max();
};

class NavigationPolicy {
 public:
  // `home` is the frontend location: pages of its origin are the service's own.
  NavigationPolicy(const std::vector<Extension>& extensions, std::string_view home);

  // Every extension's navigation hook must allow; the first refusal cancels. A link to a blob: or
  // data: address followed on a page of the service (`shown`: the address the view shows) is an
  // export; a refused one the user clicked (or a GET form) of a kind that may leave the program
  // goes to the system browser; scripts, redirects and frames navigating by themselves open
  // nothing. Then the window's own two rules:
  // - sign-in material (navigation::carries_signin_material) enters only by the program's own
  //   hand-off or as the last step of a redirect that leaves a sign-in host; anything else
  //   carrying it, in any frame, is refused with the refusal line;
  // - the top document is only what navigation::may_be_top_document admits. What the user
  //   clicked there goes to the system browser: where the engine does not say which frame a
  //   navigation is for, whatever frame it was in. What no user made is refused with the refusal
  //   line when it is for the top; where the engine does not say, a web page proceeds, as a
  //   frame may show it, and the backend asks `decide_response` once the engine can tell.
  NavigationAction decide(WebView& view, const Navigation& navigation, std::string_view shown) const;

  // A response the engine is about to show, for an engine that says only then whether it is the
  // top document's (`navigation.top_frame`): the top document's rule and the sign-in material's
  // rule, with the refusal line. Only `proceed` or `cancel`.
  NavigationAction decide_response(const Navigation& navigation) const;

  // A new window goes outside only shortly after a real user input, only to an address the
  // hooks allow and only for the kinds of address that may leave.
  bool opens_outside(WebView& view, const NewWindowRequest& request) const;

 private:
  bool allowed(WebView& view, const Navigation& navigation) const;

  const std::vector<Extension>& extensions_;
  std::optional<url::Url> home_;
};

}  // namespace velnor::shell
