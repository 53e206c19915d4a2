// Writing a console line on Windows. The program is a GUI program: it has standard handles only
// when it was started with them redirected (a pipe or a file), and no console of its own. When
// started from a console window, it writes to that window; otherwise a line goes nowhere, which
// is not an error, except for the error that ends the program: the user sees that one in a box.
#include <windows.h>

#include <mutex>
#include <string>

#include "base/wide_text.hpp"
#include "console/console.hpp"

namespace velnor::console {

namespace {

// The console of the process that started this one, if any, joined once: a GUI program is not
// given one, and a console of its own would open a window.
bool joined_parent_console() {
  static const bool joined = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  return joined;
}

HANDLE handle_for(std::FILE* stream) {
  const DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    if (!joined_parent_console()) return nullptr;
    handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  }
  return handle;
}

}  // namespace

void write_line(std::FILE* stream, std::string_view text) {
  // Lines from different threads never interleave: one write per line, under one lock.
  static std::mutex lock;
  const std::lock_guard hold(lock);
  HANDLE handle = handle_for(stream);
  if (!handle) return;
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  DWORD mode = 0;
  if (GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16; the program's text is UTF-8.
    const std::wstring wide = widen(line);
    DWORD written = 0;
    (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // A pipe or a file: the bytes as they are. A reader that went away is no error of ours.
  std::fflush(stream);
  DWORD written = 0;
  (void)WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void info(std::string_view text) { write_line(stdout, std::string("[Velnor] ").append(text)); }

void warn(std::string_view text) { write_line(stderr, std::string("[Velnor] ").append(text)); }

namespace {

// EnumThreadWindows hands back the caller's pointer as an integer, the platform's own idiom.
BOOL CALLBACK first_visible(HWND window, LPARAM found) {
  if (!IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;  // NOLINT(performance-no-int-to-ptr)
  return FALSE;
}

}  // namespace

void report_fatal(std::string_view line, std::string_view said) {
  write_line(stderr, line);
  // The box belongs to the window the user is looking at, when this thread has one.
  HWND owner = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), first_visible, reinterpret_cast<LPARAM>(&owner));
  (void)MessageBoxW(owner, widen(said.empty() ? line : said).c_str(), L"Velnor",
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace velnor::console
