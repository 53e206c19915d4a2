// One running copy per user session on Windows: a named mutex in the session's namespace claims
// the application id; a later launch asks the first to come forward, through a message to its
// loop window, and ends. The mutex goes with the process, so a copy that crashed leaves nothing
// behind to block the next launch.
#include <windows.h>

#include <string>

#include "base/wide_text.hpp"
#include "shell/instance.hpp"
#include "shell/win32/window_classes.hpp"

namespace velnor::shell {

InstanceClaim claim_instance(std::string_view app_id) {
  const std::wstring name = L"Local\\" + widen(app_id);
  // Held for the life of the process, on purpose.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex)
    return {InstanceRole::alone,
            "No instance lock, so no check for another running copy: error " + std::to_string(GetLastError())};
  if (GetLastError() != ERROR_ALREADY_EXISTS) return {InstanceRole::first, {}};
  CloseHandle(mutex);
  // The first copy may still be starting: its loop window comes a moment after its lock.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND loop = FindWindowExW(HWND_MESSAGE, nullptr, win32::LOOP_WINDOW_CLASS, nullptr)) {
      // This launch was the user's, so it may hand the foreground on to the first copy.
      DWORD first_pid = 0;
      GetWindowThreadProcessId(loop, &first_pid);
      AllowSetForegroundWindow(first_pid);
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(loop, win32::COME_FORWARD_MESSAGE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
      break;
    }
    Sleep(100);
  }
  return {InstanceRole::handed_over, {}};
}

}  // namespace velnor::shell
