// The WebView2 loader: Microsoft's WebView2Loader.dll, which the program carries beside its own
// file. It is loaded from that folder alone, when the window is made, so that a missing or
// damaged loader is a message the user can read rather than a program Windows refuses to start.
// Through it the installed runtime is found as Microsoft documents it (fixed versions, preview
// channels and policy included) and the view's environment is made.
#pragma once
#include <windows.h>

#include <string>

#include "base/expected.hpp"
#include "shell/win32/webview2.hpp"

namespace velnor::shell::win32 {

// The oldest runtime the view works with, set by the newest interface it needs:
// ICoreWebView2PermissionRequestedEventArgs3, whose SavesInProfile keeps the engine from
// answering a later permission request by itself, without the program's rule (SDK 1.0.1661.34,
// and so runtime 111.0.1661.34). The others it needs are older:
// ICoreWebView2NavigationCompletedEventArgs2, whose HTTP status tells the service's own error
// answer from a load that reached nothing (1.0.1245.22); ICoreWebView2Frame2, through which page
// calls come from frames and each frame's documents are counted (1.0.1108.44);
// ICoreWebView2Environment5's BrowserProcessExited (1.0.992.28); ICoreWebView2_4 with its
// FrameCreated and DownloadStarting events, and ICoreWebView2Frame (1.0.902.49);
// ICoreWebView2ProcessFailedEventArgs2's reason and exit code (1.0.818.41).
inline constexpr const wchar_t* MINIMUM_RUNTIME_VERSION = L"111.0.1661.34";

inline constexpr const wchar_t* WEBVIEW2_LOADER = L"WebView2Loader.dll";

// Where the user gets the runtime: Microsoft's download page.
inline constexpr const wchar_t* WEBVIEW2_DOWNLOAD_PAGE = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// What the loader finds on this computer.
struct Runtime {
  enum class State { missing, too_old, usable };
  State state = State::missing;
  std::string version;  // as the loader gives it, with a preview channel's name ("121.0.2277.4 beta")
};

// Why the loader or the runtime cannot be used, told twice: `line` for the log, in English, and
// `said` for the user, in their language.
struct LoaderFailure {
  std::string line;
  std::string said;
};

// Whether an engine's failure is one of its documented answers for "no runtime is installed"
// (never installed, or removed since).
bool means_no_runtime(HRESULT code);

class WebView2Loader {
 public:
  // WebView2Loader.dll from the program's own folder, or why it cannot be used: missing, or
  // damaged (not a DLL for this machine, or without the loader's functions).
  static Expected<WebView2Loader, LoaderFailure> load();

  // The runtime the loader would start, against the minimum version; an error when the loader
  // gives an answer that says neither "none" nor a version.
  Expected<Runtime, LoaderFailure> find_runtime() const;

  // Makes the engine's environment with the program's options, its pages and its own words in
  // `language` (a tag); `done` is called when it exists.
  HRESULT create_environment(const std::wstring& user_data_folder, const std::wstring& language,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_ = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) available_version_ = nullptr;
  decltype(&CompareBrowserVersions) compare_versions_ = nullptr;
};

// The options the program's environment is made with, as the engine reads them: `language` as the
// engine's Language (its menus and dialogs, and the languages a page is told the user reads), the
// minimum runtime as the version the program is written for, and the engine's back-forward cache
// off (a page brought back from it would not start again, and the frames' reports and page calls
// count on each document starting).
wv2::ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& language);

}  // namespace velnor::shell::win32
