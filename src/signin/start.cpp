#include "signin/start.hpp"

#include <mutex>
#include <utility>

#include "signin/signin.hpp"

namespace velnor::signin {

namespace {

struct Availability {
  std::mutex mutex;
  bool available = false;
  std::string why = "Sign-in is not available yet: Velnor is still starting";
  std::function<void(const std::string&)> notice;
};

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

Expected<std::string> start_signin() {
  std::string why;
  std::function<void(const std::string&)> notice;
  {
    auto& state = availability();
    std::lock_guard lock(state.mutex);
    if (!state.available) {
      why = state.why;
      notice = state.notice;
    }
  }
  if (!why.empty()) {
    // Shown outside the lock: a notification is a round trip to the desktop.
    if (notice) notice(why);
    return fail(why);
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

void set_signin_unavailable(std::string why) {
  // A sign-in under way cannot come back any more.
  pending_signin().cancel();
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.available = false;
  state.why = std::move(why);
}

void set_user_notice(std::function<void(const std::string&)> notice) {
  auto& state = availability();
  std::lock_guard lock(state.mutex);
  state.notice = std::move(notice);
}

}  // namespace velnor::signin
