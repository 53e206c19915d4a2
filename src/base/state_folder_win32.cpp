// The program's state folder on Windows: the user's local (not roaming) application data, as
// the shell names it, with the product's name below it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "base/files.hpp"

namespace velnor {

std::filesystem::path app_state_folder(std::string_view, std::string_view product_name) {
  PWSTR folder = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
    out = std::filesystem::path(folder) / std::filesystem::u8path(std::string(product_name));
  CoTaskMemFree(folder);
  return out;
}

}  // namespace velnor
