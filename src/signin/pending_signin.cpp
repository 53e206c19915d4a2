#include "signin/pending_signin.hpp"

#include <algorithm>
#include <utility>

#include "base/secure_random.hpp"

namespace velnor::signin {

namespace {

// Compares every byte whatever the first difference, so that the time an answer takes says
// nothing about how much of a guessed value was right. Lengths are public.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

bool is_signin_value(std::string_view text) {
  return text.size() == SIGNIN_VALUE_BYTES * 2 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

PendingSignin::PendingSignin(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

Expected<std::string> PendingSignin::start() {
  auto value = secure_random_hex(SIGNIN_VALUE_BYTES);
  if (!value) return value;
  const auto now = now_();
  std::lock_guard lock(mutex_);
  value_ = *value;
  expires_ = now + LIFETIME;
  return value;
}

void PendingSignin::cancel() {
  std::lock_guard lock(mutex_);
  value_.clear();
  expires_.reset();
}

bool PendingSignin::pending() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  return expires_ && now < *expires_;
}

bool PendingSignin::matches_locked(std::string_view value, Clock::time_point now) const {
  return expires_ && now < *expires_ && same_secret(value, value_);
}

bool PendingSignin::expects(std::string_view value) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  return matches_locked(value, now);
}

bool PendingSignin::take(std::string_view value) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (!matches_locked(value, now)) return false;
  value_.clear();
  expires_.reset();
  return true;
}

}  // namespace velnor::signin
