// The desktop on Windows: the default program for an address (ShellExecuteW), balloons of the
// notification area for notifications (notifications_windows.cpp), Explorer for revealing files.
// ShellExecuteW also runs programs and opens local files, so an address is handed over only when
// it is a whole URL of a kind that may leave (web, mail, phone): whatever a caller checked
// before, a path or a program never reaches it from here.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "base/wide_text.hpp"
#include "config/external_schemes.hpp"
#include "desktop/desktop.hpp"
#include "services/windows/notifications_windows.hpp"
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
    auto address = config::address_for_desktop(uri);
    if (!address) return fail(address.error());
    // What ShellExecuteW is given is the address as the parser writes it: no quoting or spaces
    // to misread, nothing of a command line.
    auto url = url::Url::parse(*address);
    if (!url) return fail("could not open address: only web, mail and phone addresses leave the program");
    const std::wstring target = widen(url->href());
    ComScope com;
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return fail("could not open address: no default program (error " + std::to_string(result) + ")");
    return {};
  }

  Expected<void> notify(const DesktopNotification& notification) override { return notifications_.show(notification); }

  Expected<void> reveal_paths(const std::vector<std::string>& paths) override {
    // Every path is checked before Explorer is asked for any, so a bad one shows nothing. A name
    // the shell would read as anything but a file (a relative name, a folder's GUID) is refused.
    std::vector<std::wstring> targets;
    for (const auto& path : paths) {
      std::wstring target = widen(path);
      std::replace(target.begin(), target.end(), L'/', L'\\');
      if (!is_absolute(target)) return fail("the path to reveal must be absolute: " + path);
      if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return fail("no such file or folder: " + path);
      targets.push_back(std::move(target));
    }
    ComScope com;
    if (!com.ok) return fail("could not reach Explorer");
    for (std::size_t i = 0; i < targets.size(); ++i) {
      PIDLIST_ABSOLUTE item = nullptr;
      if (const HRESULT parsed = SHParseDisplayName(targets[i].c_str(), nullptr, &item, 0, nullptr); FAILED(parsed))
        return fail("could not find " + paths[i] + " in Explorer (" + hresult_text(parsed) + ")");
      const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
      CoTaskMemFree(item);
      if (FAILED(shown)) return fail("could not show " + paths[i] + " in Explorer (" + hresult_text(shown) + ")");
    }
    return {};
  }

 private:
  // "C:\..." or a share's "\\server\...": what names one place whatever the current folder is.
  static bool is_absolute(const std::wstring& path) {
    const bool drive = path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
    return drive || path.starts_with(L"\\\\");
  }

  static std::string hresult_text(HRESULT result) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    return std::string("HRESULT ") + hex;
  }

  windows::Notifications notifications_;  // event loop thread only
};

}  // namespace

std::shared_ptr<Desktop> system_desktop() {
  static const auto desktop = std::make_shared<WindowsDesktop>();
  return desktop;
}

}  // namespace velnor::desktop
