#include "shell/loop.hpp"

#include <utility>

namespace velnor::shell {

void Timer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  stop();
  id_ = loop_.start_timer(delay, [this, fire = std::move(fire)] {
    id_ = 0;  // fired: what it runs may start it again
    fire();
  });
}

void Timer::stop() {
  if (id_) loop_.stop_timer(std::exchange(id_, 0));
}

}  // namespace velnor::shell
