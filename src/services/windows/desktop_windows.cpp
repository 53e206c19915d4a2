// The desktop on Windows: the default program for an address (ShellExecuteW), Explorer for
// revealing files. ShellExecuteW also runs programs and opens local files, so an address is
// handed over only when it is a whole URL of a kind that may leave (web, mail, phone): whatever a
// caller checked before, a path or a program never reaches it from here.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "base/wide_text.hpp"
#include "config/external_schemes.hpp"
#include "desktop/desktop.hpp"
#include "url/url.hpp"

namespace velnor::desktop {

namespace {

// COM for the calling thread, for as long as the call lasts.
struct ComScope {
  ComScope() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (ok) CoUninitialize();
  }
  bool ok;
};

class WindowsDesktop final : public Desktop {
 public:
  Expected<void> open_uri(const std::string& uri) override {
    auto url = url::Url::parse(uri);
    if (!url || !config::is_external_scheme(url->scheme()))
      return fail("could not open address: only web, mail and phone addresses leave the program");
    // What is handed over is the address as the parser wrote it: no quoting or spaces to
    // misread, nothing of a command line.
    const std::wstring target = widen(url->href());
    ComScope com;
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return fail("could not open address: no default program (error " + std::to_string(result) + ")");
    return {};
  }

  Expected<void> notify(const DesktopNotification&) override {
    return fail("desktop notifications are not available in this Windows build yet");
  }

  Expected<void> reveal_paths(const std::vector<std::string>& paths) override {
    ComScope com;
    if (!com.ok) return fail("could not reach Explorer");
    for (const auto& path : paths) {
      PIDLIST_ABSOLUTE item = nullptr;
      if (FAILED(SHParseDisplayName(widen(path).c_str(), nullptr, &item, 0, nullptr)))
        return fail("no such file or folder: " + path);
      const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
      CoTaskMemFree(item);
      if (FAILED(shown)) return fail("could not show " + path + " in Explorer");
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Desktop> system_desktop() {
  static const auto desktop = std::make_shared<WindowsDesktop>();
  return desktop;
}

}  // namespace velnor::desktop
