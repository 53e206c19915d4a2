// When to load a page again after the web process died or the service could not be reached.
// Times are given by the caller, so the rules hold the same under test as in the window.
#pragma once
#include <chrono>
#include <deque>

namespace velnor::shell {

using Clock = std::chrono::steady_clock;

// A web process that dies again and again must not be restarted for ever: the page is loaded
// again at most `limit` times in any `span`; beyond that the user decides.
class ReloadLimiter {
 public:
  explicit ReloadLimiter(int limit = 3, Clock::duration span = std::chrono::minutes(1)) : limit_(limit), span_(span) {}
  // True (and counted) when one more automatic reload is allowed at `now`.
  bool allow(Clock::time_point now);
  // A reload the user asked for starts the count afresh.
  void reset() { times_.clear(); }

 private:
  int limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> times_;
};

// Pauses between automatic attempts to reach the service: growing, never shorter than the
// first, never longer than the last, so a lasting outage costs one request a minute.
class RetryBackoff {
 public:
  explicit RetryBackoff(Clock::duration first = std::chrono::seconds(2),
                        Clock::duration longest = std::chrono::minutes(1))
      : first_(first), longest_(longest), next_(first) {}
  // The pause before the next attempt; each call lengthens the one after it.
  Clock::duration next_pause();
  // The service answered (or the network came back): start again from the shortest pause.
  void reset() { next_ = first_; }

 private:
  Clock::duration first_;
  Clock::duration longest_;
  Clock::duration next_;
};

}  // namespace velnor::shell
