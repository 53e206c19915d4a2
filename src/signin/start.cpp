#include "signin/start.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "i18n/i18n.hpp"
#include "signin/signin.hpp"

namespace velnor::signin {

namespace {

struct Availability {
  std::mutex mutex;
  bool available = false;
  Unavailability why = Unavailability::starting;
  std::function<void(const UserNotice&)> notice;
};

// The refusal as the page is told it (and logs it): in English, like every line of the log.
std::string error_for(Unavailability why) {
  const std::string port = std::to_string(AUTH_SERVER_PORT);
  switch (why) {
    case Unavailability::starting: return "Sign-in is not available yet: Velnor is still starting";
    case Unavailability::port_taken: return "Sign-in is not available: another program is using port " + port;
    case Unavailability::cannot_listen: return "Sign-in is not available: Velnor could not listen on port " + port;
    case Unavailability::stopped_listening: return "Sign-in is not available: Velnor stopped listening on port " + port;
  }
  return "Sign-in is not available";
}

// Never destroyed: the callback server's thread is never joined and may still ask while the
// process exits.
Availability& availability() {
  static auto* state = new Availability();
  return *state;
}

}  // namespace

const std::string& callback_address() {
  static const std::string address = "http://localhost:" + std::to_string(AUTH_SERVER_PORT) + "/auth/callback";
  return address;
}

std::string return_address(std::string_view value) {
  std::string address = callback_address();
  address += '/';
  address += value;
  return address;
}

UserNotice user_notice_for(Unavailability why) {
  const std::string port = std::to_string(AUTH_SERVER_PORT);
  std::string body;
  switch (why) {
    case Unavailability::starting: body = i18n::tr("Velnor is still starting. Try again in a moment."); break;
    case Unavailability::port_taken:
      body = i18n::format(i18n::tr("Another program is using port %s, which Velnor needs to receive the sign-in from "
                                   "your browser. Close that program and try again."),
                          {port});
      break;
    case Unavailability::cannot_listen:
      body = i18n::format(
          i18n::tr("Velnor could not listen on port %s, which it needs to receive the sign-in from your browser."),
          {port});
      break;
    case Unavailability::stopped_listening:
      body = i18n::format(i18n::tr("Velnor stopped listening on port %s, which it needs to receive the sign-in from "
                                   "your browser. Restart Velnor to sign in."),
                          {port});
      break;
  }
  return {i18n::tr("Sign-in is not available"), body};
}

Expected<std::string> start_signin() {
  std::optional<Unavailability> why;
  std::function<void(const UserNotice&)> notice;
  {
    auto& state = availability();
    std::lock_guard lock(state.mutex);
    if (!state.available) {
      why = state.why;
      notice = state.notice;
    }
  }
  if (why) {
    // Shown outside the lock: a notification is a round trip to the desktop.
    if (notice) notice(user_notice_for(*why));
    return fail(error_for(*why));
  }
  auto value = pending_signin().start();
  if (!value) return fail("Sign-in is not available: " + value.error());
  return return_address(*value);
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

void set_signin_unavailable(Unavailability why) {
  // A sign-in under way cannot come back any more.
  pending_signin().cancel();
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.available = false;
  state.why = why;
}

void set_user_notice(std::function<void(const UserNotice&)> notice) {
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.notice = std::move(notice);
}

}  // namespace velnor::signin
