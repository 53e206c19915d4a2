// A thread with a stack of a given size on Windows: std::thread offers no way to say how much
// stack a thread gets, CreateThread does (as the reserve, so the pages are committed on use).
#include <windows.h>

#include "base/threads.hpp"

namespace velnor {

Expected<void> run_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  auto trampoline = [](LPVOID arg) -> DWORD {
    (*static_cast<std::function<void()>*>(arg))();
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, stack_bytes, trampoline, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread)
    return fail("unable to create a thread with a stack of " + std::to_string(stack_bytes) + " bytes: error " +
                std::to_string(GetLastError()));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace velnor
