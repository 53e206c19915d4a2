// How a sign-in starts. Only the service's own top page in the window `main` may start one, by
// asking the host for the address the provider is to send the browser back to (the `signin.begin`
// command, signin_service.hpp): that address carries the new sign-in's value, and the callback
// server takes one completion carrying it. No address the program gives the browser starts a
// sign-in by itself, whatever it names: a link someone shared could name the callback page too.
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

namespace velnor::signin {

// "http://localhost:19543/auth/callback": the callback page, without a sign-in's value.
const std::string& callback_address();
// The address the provider is given for the sign-in whose value is `value`.
std::string return_address(std::string_view value);

// Starts a sign-in (replacing any under way) and gives its return address. Refused when its
// return could not reach this program (the callback server does not hold the port on every
// loopback address): the user is told why, and the error says it too.
Expected<std::string> start_signin();

// The process's pending sign-in, which the callback server asks.
PendingSignin& pending_signin();

// Why a sign-in cannot come back to this program.
enum class Unavailability {
  starting,           // the callback server has not said yet whether it serves
  port_taken,         // another program holds the callback port
  cannot_listen,      // the port could not be listened on for another reason
  stopped_listening,  // the server was serving and has stopped
};

// The callback server says whether a sign-in can come back. Until it has said it is serving,
// sign-in is not available.
void set_signin_available();
void set_signin_unavailable(Unavailability why);

// What the user is told of a refused sign-in, in the user's language: a short summary, and a
// sentence saying why and what to do.
struct UserNotice {
  std::string summary;
  std::string body;
};
UserNotice user_notice_for(Unavailability why);

// How the user is told that sign-in is not available (a desktop notification). Installed once
// by start-up; without it nothing is shown, and the refusal is only the error (in English: the
// page logs it).
void set_user_notice(std::function<void(const UserNotice&)> notice);

}  // namespace velnor::signin
