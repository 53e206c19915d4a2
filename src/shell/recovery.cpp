#include "shell/recovery.hpp"

#include <algorithm>

namespace velnor::shell {

bool ReloadLimiter::allow(Clock::time_point now) {
  while (!times_.empty() && now - times_.front() >= span_) times_.pop_front();
  if (static_cast<int>(times_.size()) >= limit_) return false;
  times_.push_back(now);
  return true;
}

Clock::duration RetryBackoff::next_pause() {
  Clock::duration pause = next_;
  next_ = std::min(next_ * 2, longest_);
  return std::max(pause, first_);
}

}  // namespace velnor::shell
