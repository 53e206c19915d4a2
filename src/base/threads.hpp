// Thread start-up helpers: detached workers, and a joined thread with a given stack size (the
// one operation of these with a platform file of its own, thread_stack_<platform>.cpp).
// A thread that cannot be started is fatal at start-up, so both report the system's error.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "base/expected.hpp"

namespace velnor {

// Starts `body` on a new thread with the default stack and releases the handle at once.
Expected<void> spawn_detached(std::function<void()> body);

// Runs `body` on a new thread with `stack_bytes` of stack and waits for it.
Expected<void> run_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace velnor
