#include "signin/pending_signin.hpp"

#include <utility>

namespace velnor::signin {

PendingSignin::PendingSignin(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

void PendingSignin::start() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  expires_ = now + LIFETIME;
}

void PendingSignin::cancel() {
  std::lock_guard lock(mutex_);
  expires_.reset();
}

bool PendingSignin::pending_locked(Clock::time_point now) const {
  return expires_ && now < *expires_;
}

bool PendingSignin::is_open() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  return pending_locked(now);
}

bool PendingSignin::take() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  const bool pending = pending_locked(now);
  expires_.reset();
  return pending;
}

}  // namespace velnor::signin
