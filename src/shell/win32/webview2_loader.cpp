// WebView2Loader.dll reached through its documented exports, loaded from the program's folder; and
// the environment options of the program's own (MinGW-w64 has no WRL to make the SDK's helper).
#include "shell/win32/webview2_loader.hpp"

#include <cstring>
#include <filesystem>

#include "i18n/i18n.hpp"

namespace velnor::shell::win32 {

namespace {

using wv2::ComPtr;
using wv2::hresult_text;

// Empty when Windows does not say.
std::wstring program_folder() {
  // MAX_PATH is only a first guess, as a path may be longer: the loop doubles the buffer until the
  // whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A name cut short is reported as exactly the buffer's size, so only a smaller count is a
    // whole path. With a buffer of 260, a result of 260 means another try with 520.
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path).parent_path().wstring();
    }
    path.resize(path.size() * 2);
  }
}

// `line` is the untranslated text and `said` the same failure in the user's language; callers
// build both from the same values, so a change to one belongs in the other.
Unexpected<LoaderFailure> failure(std::string line, std::string said) {
  return {LoaderFailure{std::move(line), std::move(said)}};
}

// The engine frees what a getter gives it with CoTaskMemFree, so the copy must come from
// CoTaskMemAlloc. The size counts the closing zero: "de" takes (2 + 1) * 2 = 6 bytes. Null when
// memory runs out, which `get` turns into E_OUTOFMEMORY.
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
  // Each call gives a fresh copy that the caller owns, never the field's own buffer. A field with
  // no text gives an allocated empty string and S_OK, not null.
  static HRESULT get(const std::wstring& field, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_copy(field);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT put(std::wstring& field, LPCWSTR value) {
    // Null clears the field; it has to be caught here, since a std::wstring cannot be assigned
    // from a null pointer.
    field = value ? value : L"";
    return S_OK;
  }

  // Given to the browser's processes on their command line: without this cache, going back loads a
  // page afresh and does not revive a frozen one. put_AdditionalBrowserArguments replaces the
  // whole text, so a caller adding a switch must repeat this one.
  std::wstring arguments_ = L"--disable-features=BackForwardCache";
  std::wstring language_;
  // The runtime the view is written for: the engine then offers it what that version has.
  std::wstring target_ = MINIMUM_RUNTIME_VERSION;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

// These two codes mean there is nothing installed, which find_runtime reports as the state
// `missing`; any other failed code becomes a LoaderFailure that asks for a repair.
bool means_no_runtime(HRESULT code) {
  return code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || code == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

Expected<WebView2Loader, LoaderFailure> WebView2Loader::load() {
  const std::wstring folder = program_folder();
  const std::string where = folder.empty() ? "the program's folder" : narrow(folder);
  const std::string where_said = folder.empty() ? i18n::tr("the program's folder") : narrow(folder);
  const std::string name = narrow(WEBVIEW2_LOADER);
  // The program's own folder alone: a loader found on the search path would be anyone's.
  HMODULE module = LoadLibraryExW(WEBVIEW2_LOADER, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!module) {
    // Read at once, since a later system call may overwrite the thread's last error.
    const DWORD error = GetLastError();
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
      return failure(name + " is missing from " + where + ". Velnor needs it to show its pages: reinstall Velnor.",
                     i18n::format(i18n::tr("%1$s is missing from %2$s. Velnor needs it to show its pages: "
                                           "reinstall Velnor."),
                                  {name, where_said}));
    }
    // The system's words may name the file as "%1" (as for a file that is not a DLL).
    std::string words = system_error_text(error);
    // For error 193 the system says "%1 is not a valid Win32 application."; the name takes the
    // place of "%1" and the full stop goes, so that the words fit in the brackets before ", error
    // 193".
    if (auto at = words.find("%1"); at != std::string::npos) words.replace(at, 2, name);
    if (!words.empty() && words.back() == '.') words.pop_back();  // it goes inside a sentence
    const std::string code = std::to_string(error);
    return failure(name + " in " + where + " is damaged (" + words + ", error " + code + "). Reinstall Velnor.",
                   i18n::format(i18n::tr("%1$s in %2$s is damaged (%3$s, error %4$s). Reinstall Velnor."),
                                {name, where_said, words, code}));
  }
  WebView2Loader loader;
  // The step through void* keeps compilers from warning about a cast between unrelated function
  // types. decltype only reads the member's type, so it needs no object in this static function.
  loader.create_ = reinterpret_cast<decltype(create_)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.available_version_ = reinterpret_cast<decltype(available_version_)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.compare_versions_ = reinterpret_cast<decltype(compare_versions_)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CompareBrowserVersions")));
  // The other methods call these pointers without testing them, so a loader is handed out only
  // with all three found.
  if (!loader.create_ || !loader.available_version_ || !loader.compare_versions_) {
    FreeLibrary(module);
    return failure(name + " in " + where + " is damaged (it lacks the loader's functions). Reinstall Velnor.",
                   i18n::format(i18n::tr("%1$s in %2$s is damaged (it lacks the loader's functions). "
                                         "Reinstall Velnor."),
                                {name, where_said}));
  }
  return loader;  // loaded for the rest of the process's life
}

Expected<Runtime, LoaderFailure> WebView2Loader::find_runtime() const {
  LPWSTR raw = nullptr;
  // The null folder means the runtime installed on the computer, not one shipped beside the
  // program; create_environment passes null too, so the version checked here is that of the same
  // installation.
  const HRESULT found = available_version_(nullptr, &raw);
  // Taken before the result is looked at, so the string is freed on the failing paths as well; a
  // null gives an empty version.
  const std::string version = wv2::take_string(raw);
  if (means_no_runtime(found) || (SUCCEEDED(found) && version.empty())) return Runtime{Runtime::State::missing, ""};
  if (FAILED(found)) {
    const std::string why = hresult_text(found);
    return failure("the WebView2 Runtime on this computer cannot be used: " + why,
                   i18n::format(i18n::tr("The Microsoft Edge WebView2 Runtime on this computer cannot be used (%s). "
                                         "Repair or reinstall it, then start Velnor again."),
                                {why}));
  }
  int order = 0;
  // Compares the parts as numbers, where plain text would put 99 after 100. The installed version
  // goes first, so a negative `order` means it is older than the minimum, and an equal one is
  // usable.
  const HRESULT compared = compare_versions_(widen(version).c_str(), MINIMUM_RUNTIME_VERSION, &order);
  if (FAILED(compared)) {
    const std::string why = hresult_text(compared);
    return failure("the WebView2 Runtime's version \"" + version + "\" cannot be read: " + why,
                   i18n::format(i18n::tr("The version of the Microsoft Edge WebView2 Runtime on this computer, "
                                         "\"%1$s\", cannot be read (%2$s). Repair or reinstall it, then start "
                                         "Velnor again."),
                                {version, why}));
  }
  return Runtime{order < 0 ? Runtime::State::too_old : Runtime::State::usable, version};
}

HRESULT WebView2Loader::create_environment(const std::wstring& user_data_folder, const std::wstring& language,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  // The options live until create_ returns, held by the temporary pointer; an engine that wants
  // them longer takes its own reference. The HRESULT tells only whether the work began: the
  // environment, or a later failure, goes to `done`.
  return create_(nullptr, user_data_folder.c_str(), environment_options(language).get(), done);
}

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& language) {
  auto options = wv2::adopt<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions);
  // The text is copied, so `language` need not outlive the call, and put_Language has no failing
  // path, so its result is not looked at. The other options keep the values their fields start
  // with.
  options->put_Language(language.c_str());
  return options;
}

}  // namespace velnor::shell::win32
