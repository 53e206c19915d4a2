// WebView2Loader.dll reached through its documented exports, loaded from the program's folder; and
// the environment options of the program's own (MinGW-w64 has no WRL to make the SDK's helper).
#include "shell/win32/webview2_loader.hpp"

#include <cstring>
#include <filesystem>

namespace velnor::shell::win32 {

namespace {

using wv2::ComPtr;
using wv2::hresult_text;

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"the program's folder";
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path).parent_path().wstring();
    }
    path.resize(path.size() * 2);
  }
}

LPWSTR co_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (out) std::memcpy(out, text.c_str(), bytes);
  return out;
}

// The options the environment is made with. The engine reads them while it makes the environment;
// it may ask for later versions of the interface, which this object does not answer to.
class EnvironmentOptions final : public wv2::Unknown<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return get(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return put(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return get(target_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return put(target_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  static HRESULT get(const std::wstring& field, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_copy(field);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT put(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }

  std::wstring arguments_ = L"--disable-features=BackForwardCache";
  std::wstring language_;
  // The runtime the view is written for: the engine then offers it what that version has.
  std::wstring target_ = MINIMUM_RUNTIME_VERSION;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> environment_options() {
  return wv2::adopt<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions);
}

bool means_no_runtime(HRESULT code) {
  return code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || code == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

Expected<WebView2Loader> WebView2Loader::load() {
  const std::string where = narrow(program_folder());
  const std::string name = narrow(WEBVIEW2_LOADER);
  // The program's own folder alone: a loader found on the search path would be anyone's.
  HMODULE module = LoadLibraryExW(WEBVIEW2_LOADER, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!module) {
    const DWORD error = GetLastError();
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
      return fail(name + " is missing from " + where + ". Velnor needs it to show its pages: reinstall Velnor.");
    // The system's words may name the file as "%1" (as for a file that is not a DLL).
    std::string words = system_error_text(error);
    if (auto at = words.find("%1"); at != std::string::npos) words.replace(at, 2, name);
    return fail(name + " in " + where + " is damaged (" + words + ", error " + std::to_string(error) +
                "). Reinstall Velnor.");
  }
  WebView2Loader loader;
  loader.create_ = reinterpret_cast<decltype(create_)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.available_version_ = reinterpret_cast<decltype(available_version_)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.compare_versions_ = reinterpret_cast<decltype(compare_versions_)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CompareBrowserVersions")));
  if (!loader.create_ || !loader.available_version_ || !loader.compare_versions_) {
    FreeLibrary(module);
    return fail(name + " in " + where + " is damaged (it lacks the loader's functions). Reinstall Velnor.");
  }
  return loader;  // loaded for the rest of the process's life
}

Expected<Runtime> WebView2Loader::find_runtime() const {
  LPWSTR raw = nullptr;
  const HRESULT found = available_version_(nullptr, &raw);
  const std::string version = wv2::take_string(raw);
  if (means_no_runtime(found) || (SUCCEEDED(found) && version.empty())) return Runtime{Runtime::State::missing, ""};
  if (FAILED(found)) return fail("the WebView2 Runtime on this computer cannot be used: " + hresult_text(found));
  int order = 0;
  const HRESULT compared = compare_versions_(widen(version).c_str(), MINIMUM_RUNTIME_VERSION, &order);
  if (FAILED(compared))
    return fail("the WebView2 Runtime's version \"" + version + "\" cannot be read: " + hresult_text(compared));
  return Runtime{order < 0 ? Runtime::State::too_old : Runtime::State::usable, version};
}

HRESULT WebView2Loader::create_environment(const std::wstring& user_data_folder,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, user_data_folder.c_str(), environment_options().get(), done);
}

}  // namespace velnor::shell::win32
