// The one sign-in the program has started and not yet completed. The callback server takes a
// completion only while one is pending: otherwise any web page in the user's browser could send
// the browser to the callback page with tokens of its own and sign the user into its account.
//
// Shared by two threads: the event loop starts a sign-in when it gives the system browser the
// provider's address; the callback server's thread asks and takes. Every operation holds the
// object's own lock for a few instructions and never waits on anything else.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace velnor::signin {

// What the callback server asks before it takes a completion.
class CompletionGate {
 public:
  virtual ~CompletionGate() = default;
  // Would a completion arriving now be taken? Asked when its head has arrived, so that the
  // body of one that would not is never read.
  virtual bool is_open() = 0;
  // Takes the completion that has arrived whole. True at most once per sign-in started.
  virtual bool take() = 0;
};

class PendingSignin final : public CompletionGate {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough to choose an account and pass a second factor; a sign-in abandoned in the
  // browser stops being one after this.
  static constexpr std::chrono::minutes LIFETIME{10};

  explicit PendingSignin(std::function<Clock::time_point()> now = Clock::now);

  // A sign-in has started; one already pending is replaced (its lifetime starts again).
  void start();
  // Forgets any pending sign-in.
  void cancel();

  bool is_open() override;
  bool take() override;

 private:
  bool pending_locked(Clock::time_point now) const;

  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::optional<Clock::time_point> expires_;
};

}  // namespace velnor::signin
