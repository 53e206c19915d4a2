// The sign-in's part in giving addresses to the system browser. A sign-in starts when the
// program gives the browser the provider's address with the callback page as the address to
// return to; from then on, and only then, the callback server takes one completion. The program
// gives addresses to the browser in more than one place (new windows a page asks for, the open
// commands of the host services); each asks `check_browser_hand_off` before and tells
// `note_browser_hand_off` after.
//
// The state behind these functions is process-wide and shared between the event loop (which
// starts sign-ins) and the callback server's thread (which takes their completions and says
// whether it is serving); it is guarded by locks of its own.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "signin/pending_signin.hpp"
#include "url/url.hpp"

namespace velnor::signin {

// The address the provider sends the browser back to (the callback page).
const std::string& return_address();

// True for the provider's sign-in address: https, on the Supabase project domain (or a host
// below it) or Google's account host, with `redirect_to` or `redirect_uri` in its query naming
// the return address exactly.
bool starts_signin(const url::Url& address);

// Asked before `address` is given to the browser. A sign-in whose return could not reach this
// program (the callback server does not hold the port on every loopback address) is refused:
// the user is told why, and the error says it too. Any other address passes.
Expected<void> check_browser_hand_off(const url::Url& address);
// The same for an address as text; one that is not a URL starts no sign-in.
Expected<void> check_browser_hand_off(std::string_view address);

// Told once `address` has been given to the browser: a sign-in it starts becomes the pending
// one, replacing any other.
void note_browser_hand_off(const url::Url& address);
void note_browser_hand_off(std::string_view address);

// The process's pending sign-in, which the callback server asks.
PendingSignin& pending_signin();

// The callback server says whether a sign-in can come back. Until it has said it is serving,
// sign-in is not available; `why` is what the user is told.
void set_signin_available();
void set_signin_unavailable(std::string why);

// How the user is told that sign-in is not available (a desktop notification). Installed once
// by start-up; without it nothing is shown, and the refusal is only the error.
void set_user_notice(std::function<void(const std::string&)> notice);

}  // namespace velnor::signin
