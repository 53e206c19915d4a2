// The one sign-in the program has started and not yet completed, known by a value nobody else
// can guess. The callback server takes a completion only when it carries that value: otherwise
// any web page in the user's browser, or any local program, could send the callback page tokens
// of its own and sign the user into its account. The value leaves the program only inside the
// return address the service's page gives the provider, and comes back on the callback page's
// address.
//
// Shared by two threads: the event loop starts a sign-in when the service's page asks for one;
// the callback server's thread asks and takes. Every operation holds the object's own lock for a
// few instructions and never waits on anything else.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::signin {

// A sign-in's value: 256 bits from the system's random source, as 64 lower-case hex digits.
inline constexpr std::size_t SIGNIN_VALUE_BYTES = 32;
bool is_signin_value(std::string_view text);

// What the callback server asks before it takes a completion.
class CompletionGate {
 public:
  virtual ~CompletionGate() = default;
  // Does `value` name the sign-in under way? Takes nothing; asked when a completion's head has
  // arrived, so that a connection carrying the genuine one is kept through a crowd.
  virtual bool expects(std::string_view value) = 0;
  // Takes the sign-in `value` names, once the completion has arrived whole. True at most once
  // per sign-in started; a wrong value leaves the sign-in under way.
  virtual bool take(std::string_view value) = 0;
};

class PendingSignin final : public CompletionGate {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough to choose an account and pass a second factor; a sign-in abandoned in the
  // browser stops being one after this.
  static constexpr std::chrono::minutes LIFETIME{10};

  explicit PendingSignin(std::function<Clock::time_point()> now = Clock::now);

  // Starts a sign-in and gives its value; one already pending is replaced, so only the newest
  // return address works. Fails only when the system has no random source.
  Expected<std::string> start();
  // Forgets any pending sign-in.
  void cancel();
  // Whether a sign-in is under way (for the program's own state, never for an answer).
  bool pending();

  bool expects(std::string_view value) override;
  bool take(std::string_view value) override;

 private:
  bool matches_locked(std::string_view value, Clock::time_point now) const;

  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::string value_;
  std::optional<Clock::time_point> expires_;
};

}  // namespace velnor::signin
