// Whether the Microsoft Edge WebView2 runtime is installed, the way Microsoft documents finding
// it: the runtime's client key under EdgeUpdate, per machine or per user, with its version in
// "pv". An absent, empty or "0.0.0.0" version means it is not installed (or was removed).
#pragma once
#include <optional>
#include <string>

namespace velnor::shell::win32 {

// The installed runtime's version ("120.0.2210.91"), or nothing.
std::optional<std::string> webview2_runtime_version();

// Where the user gets the runtime: Microsoft's download page.
inline constexpr const wchar_t* WEBVIEW2_DOWNLOAD_PAGE = L"https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace velnor::shell::win32
