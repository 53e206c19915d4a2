// Replacing a file in one step on Windows: a temporary file beside it, flushed, then moved over
// the old name with MoveFileExW, which replaces it and returns only once the move is on disk.
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/files.hpp"
#include "base/wide_text.hpp"

namespace velnor {

Expected<void> replace_file(const std::filesystem::path& path, std::string_view contents) {
  // A name of our own beside the target: same folder, so the move never crosses volumes.
  std::wstring tmp =
      path.wstring() + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId());
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(system_error_text(GetLastError()));
  std::size_t done = 0;
  DWORD error = 0;
  while (done < contents.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 30));
    if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      break;
    }
    done += written;
  }
  // Flushed before the move, or a crash could leave the new name on empty contents.
  if (!error && !FlushFileBuffers(file)) error = GetLastError();
  CloseHandle(file);
  if (!error && !MoveFileExW(tmp.c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error) {
    DeleteFileW(tmp.c_str());
    return fail(system_error_text(error));
  }
  return {};
}

}  // namespace velnor
