// Where a download goes: the shell's own Save dialog, opened in the user's Downloads folder with
// the page's name only as a suggestion; Windows asks before a file is replaced.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "shell/win32/save_dialog_win32.hpp"

namespace velnor::shell::win32 {

namespace {

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

std::optional<std::wstring> ask_save_path(HWND owner, const std::wstring& suggested_name) {
  Released<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog.p))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  Released<IShellItem> downloads;
  if (SUCCEEDED(SHGetKnownFolderItem(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                     reinterpret_cast<void**>(&downloads.p))))
    dialog.p->SetFolder(downloads.p);
  dialog.p->SetFileName(suggested_name.c_str());
  if (FAILED(dialog.p->Show(owner))) return std::nullopt;  // cancelled, or it could not be shown
  Released<IShellItem> chosen;
  if (FAILED(dialog.p->GetResult(&chosen.p))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  std::wstring out(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace velnor::shell::win32
