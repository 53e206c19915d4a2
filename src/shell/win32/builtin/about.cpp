// The program's About window on Windows: a task dialog with the program's words, its one button
// among them (the system's own Close would be in the system's language, not the program's), and
// the service's address as a link that leaves through the one desktop, as every address does.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "base/wide_text.hpp"
#include "i18n/i18n.hpp"
#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {
namespace {

constexpr int CLOSE_BUTTON = 100;

HRESULT CALLBACK on_note(HWND, UINT note, WPARAM, LPARAM, LONG_PTR data) {
  const auto& about = *reinterpret_cast<const About*>(data);
  if (note == TDN_HYPERLINK_CLICKED && about.open_website) about.open_website();
  return S_OK;
}

}  // namespace

void show_about_dialog(HWND owner, const About& about) {
  const std::wstring title = widen(about.title), name = widen(about.name), close = widen(i18n::tr("Close"));
  const std::wstring content = widen(about.version_line + "\n" + about.comments + "\n\n<a href=\"" + about.website +
                                     "\">" + about.website + "</a>\n\n" + about.licence);
  const std::wstring footer = widen(about.copyright);
  const TASKDIALOG_BUTTON buttons[] = {{CLOSE_BUTTON, close.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape and the title bar's close end it as the button does.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  // The window's own icon, where its class has one.
  if (auto icon = reinterpret_cast<HICON>(owner ? GetClassLongPtrW(owner, GCLP_HICON) : 0)) {
    config.dwFlags |= TDF_USE_HICON_MAIN;
    config.hMainIcon = icon;
  } else {
    config.pszMainIcon = TD_INFORMATION_ICON;
  }
  config.pszMainInstruction = name.c_str();
  config.pszContent = content.c_str();
  config.pszFooter = footer.c_str();
  config.cButtons = 1;
  config.pButtons = buttons;
  config.nDefaultButton = CLOSE_BUTTON;
  config.pfCallback = on_note;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&about);
  if (SUCCEEDED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) return;
  // Without the common controls' task dialog: the same words in a message box.
  const std::string text = about.name + "\n" + about.version_line + "\n\n" + about.comments + "\n" + about.website +
                           "\n\n" + about.copyright + "\n" + about.licence;
  MessageBoxW(owner, widen(text).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace velnor::shell::win32::builtin
