// A thread with a stack of a given size, on POSIX threads: std::thread offers no way to say how
// much stack a thread gets.
#include <pthread.h>

#include <cstring>

#include "base/threads.hpp"

namespace velnor {

Expected<void> run_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  const int rc = pthread_create(&thread, &attr, trampoline, &body);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return fail("unable to create a thread with a stack of " + std::to_string(stack_bytes) +
                " bytes: " + std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace velnor
