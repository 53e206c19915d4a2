// Replacing a file in one step on Windows: a temporary file beside it, flushed, then moved over
// the old name with MoveFileExW, which replaces it and returns only once the move is on disk.
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/files.hpp"

namespace velnor {

namespace {

std::string system_error(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  }
  LocalFree(text);
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace

Expected<void> replace_file(const std::filesystem::path& path, std::string_view contents) {
  // A name of our own beside the target: same folder, so the move never crosses volumes.
  std::wstring tmp =
      path.wstring() + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId());
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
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
    return fail(system_error(error));
  }
  return {};
}

}  // namespace velnor
