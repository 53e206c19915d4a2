// The well-known folders on Windows: the shell's known folders, the program's own folder and the
// temporary folder. The path area itself is portable; its paths here are Windows paths.
#include <shlobj.h>

#include <string>

#include "base/wide_text.hpp"
#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {

namespace {

namespace p = velnor::shell::builtin::paths;
constexpr auto STYLE = p::Style::windows;

// The folder's path whether or not it exists yet: the area names folders, it does not look in
// them (and Windows makes some, such as Downloads, only when first used).
Expected<std::string> known_folder(REFKNOWNFOLDERID id, std::string_view name) {
  PWSTR path = nullptr;
  const HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::string text = SUCCEEDED(found) && path ? narrow(path) : std::string();
  CoTaskMemFree(path);  // owed even when the call fails
  if (FAILED(found) || text.empty()) {
    return fail("the " + std::string(name) +
                " folder is not set up on this computer: " + system_error_text(static_cast<unsigned long>(found)));
  }
  return text;
}

Expected<std::string> below(Expected<std::string> base, std::string_view name) {
  if (!base) return base;
  return p::join({*base, std::string(name)}, STYLE);
}

// Where the running program's file lives: its resources ship beside it.
Expected<std::string> executable_dir() {
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0) return fail("cannot find the program's file: " + system_error_text(GetLastError()));
    if (length < file.size()) {
      file.resize(length);
      break;
    }
    if (file.size() >= 32768) return fail("cannot find the program's file: its path is too long");
    file.resize(file.size() * 2);  // cut short: ask again with more room
  }
  return p::dirname(narrow(file), STYLE);
}

// GetTempPathW's folder ends in a separator; the other folders do not.
Expected<std::string> temp_dir() {
  const DWORD needed = GetTempPathW(0, nullptr);  // with room for the terminator
  std::wstring buffer(needed, L'\0');
  const DWORD length = needed ? GetTempPathW(needed, buffer.data()) : 0;
  if (length == 0 || length >= needed)
    return fail("cannot find the temporary folder: " + system_error_text(GetLastError()));
  buffer.resize(length);
  std::string dir = narrow(buffer);
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

Expected<std::string> base_directory(p::BaseDirectory dir, std::string_view identifier) {
  using D = p::BaseDirectory;
  switch (dir) {
    case D::audio: return known_folder(FOLDERID_Music, "music");
    case D::cache:
    case D::local_data: return known_folder(FOLDERID_LocalAppData, "local application data");
    case D::config:
    case D::data: return known_folder(FOLDERID_RoamingAppData, "roaming application data");
    case D::document: return known_folder(FOLDERID_Documents, "documents");
    case D::download: return known_folder(FOLDERID_Downloads, "downloads");
    case D::picture: return known_folder(FOLDERID_Pictures, "pictures");
    case D::public_share: return known_folder(FOLDERID_Public, "public");
    case D::video: return known_folder(FOLDERID_Videos, "videos");
    case D::resource: return executable_dir();
    case D::temp: return temp_dir();
    case D::app_config:
    case D::app_data: return below(known_folder(FOLDERID_RoamingAppData, "roaming application data"), identifier);
    case D::app_local_data:
    case D::app_cache: return below(known_folder(FOLDERID_LocalAppData, "local application data"), identifier);
    case D::app_log:
      return below(below(known_folder(FOLDERID_LocalAppData, "local application data"), identifier), "logs");
    case D::desktop: return known_folder(FOLDERID_Desktop, "desktop");
    // Programs a user installs go to folders of their own (FOLDERID_UserProgramFiles holds those
    // folders); Windows keeps no folder of the user's executables on the search path.
    case D::executable: return fail("Windows has no folder for the user's executables");
    case D::font: return known_folder(FOLDERID_Fonts, "fonts");
    case D::home: return known_folder(FOLDERID_Profile, "user profile");
    case D::runtime: return fail("Windows has no runtime folder for the session");
    case D::template_dir: return known_folder(FOLDERID_Templates, "templates");
  }
  return fail("unknown base directory");
}

std::string current_dir() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring dir(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, dir.data());
  dir.resize(length < needed ? length : 0);
  return narrow(dir);
}

}  // namespace

Folders known_folders() { return {base_directory, current_dir}; }

}  // namespace velnor::shell::win32::builtin
