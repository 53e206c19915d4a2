#include "base/threads.hpp"

#include <system_error>
#include <thread>

namespace velnor {

Expected<void> spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace velnor
