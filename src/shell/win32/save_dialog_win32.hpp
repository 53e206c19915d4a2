// Internal to the Windows backend: the Save dialog a download's place is chosen in.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace velnor::shell::win32 {

// The path the user chose, or nothing when they cancelled.
std::optional<std::wstring> ask_save_path(HWND owner, const std::wstring& suggested_name);

}  // namespace velnor::shell::win32
