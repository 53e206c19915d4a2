#include <windows.h>

#include "shell/win32/webview2_runtime.hpp"

namespace velnor::shell::win32 {

namespace {

constexpr const wchar_t* CLIENT = L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> version_at(HKEY root, const std::wstring& key) {
  wchar_t value[64] = {};
  DWORD size = sizeof value - sizeof(wchar_t);  // room for a terminator RegGetValueW adds
  if (RegGetValueW(root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  std::string version;
  for (const wchar_t* c = value; *c; ++c) {
    if (*c > 0x7f) return {};  // a version is digits and dots
    version.push_back(static_cast<char>(*c));
  }
  if (version.empty() || version == "0.0.0.0") return {};
  return version;
}

}  // namespace

std::optional<std::string> webview2_runtime_version() {
  // Per machine (the 32-bit view of the registry on 64-bit Windows, where its installer writes),
  // then per user, where a runtime installed without elevation is recorded.
  const std::wstring machine_32 = std::wstring(L"SOFTWARE\\WOW6432Node") + CLIENT;
  const std::wstring machine = std::wstring(L"SOFTWARE") + CLIENT;
  const std::wstring user = std::wstring(L"Software") + CLIENT;
  if (auto v = version_at(HKEY_LOCAL_MACHINE, machine_32)) return v;
  if (auto v = version_at(HKEY_LOCAL_MACHINE, machine)) return v;
  return version_at(HKEY_CURRENT_USER, user);
}

}  // namespace velnor::shell::win32
