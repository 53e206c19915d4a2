// A stand-in for the WebView2 engine, for the backend's tests: C++ objects implementing the
// declaration layer's interfaces. The test plays the engine's side (a navigation starting, a
// message from a frame at an address, a new-window request, a permission request, a download,
// a process failure, a key) and reads back what the backend did with each: what it cancelled,
// navigated to, posted, allowed, saved. Completions the real engine gives later are held until
// the test runs them, so the backend is never answered inside its own call.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/webview2/webview2.hpp"

namespace velnor::standin {

using shell::win32::wv2::ComPtr;

// IUnknown for a stand-in object: counted references, and the interfaces it answers to.
template <class Main>
class Counted : public Main {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || answers(riid)) {
      *out = static_cast<Main*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  virtual ~Counted() = default;

 protected:
  virtual bool answers(REFIID) const { return false; }

 private:
  ULONG refs_ = 0;
};

// Makes a stand-in object held by a ComPtr.
template <class T, class... A>
ComPtr<T> make(A&&... args) {
  return ComPtr<T>(new T(std::forward<A>(args)...));
}

class Engine;
class Frame;

// What a frame of the page is and what it was sent.
class Frame final : public Counted<ICoreWebView2Frame2> {
 public:
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;

  std::vector<std::string> posted;
  ComPtr<ICoreWebView2FrameWebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2FrameDestroyedEventHandler> on_destroyed;

 protected:
  bool answers(REFIID riid) const override { return IsEqualIID(riid, ICoreWebView2Frame2::layer_iid); }
};

// What a download's handling left on its event.
struct DownloadOutcome {
  bool cancelled = false;
  bool handled = false;
  std::string result_path;
  bool deferred = false;   // the backend took a deferral ...
  bool completed = false;  // ... and completed it
};

class Engine {
 public:
  Engine();
  ~Engine();

  // The environment-creation function the backend is given.
  std::function<HRESULT(const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)> factory();
  // Runs the completions the engine holds, including those they lead to.
  void run_pending();

  // ---- what the engine says ----
  // A navigation starts (top document or a frame): whether the backend cancelled it.
  bool navigation_starting(const std::string& uri, bool user = false, bool redirected = false, bool top = true);
  // A top navigation runs its course: starting, then (unless cancelled) the document loads
  // (ContentLoading, Source) and completes. Whether it loaded.
  bool load(const std::string& uri, bool user = false);
  // A top navigation starts and fails with `status`.
  bool fail_load(const std::string& uri, COREWEBVIEW2_WEB_ERROR_STATUS status);
  // The program's own page (NavigateToString) loads as the engine would show it.
  void load_own_page();
  // A message from the top document (frame null) or a frame, from a document at `source`.
  void message(const std::string& source, const std::string& json, Frame* frame = nullptr);
  Frame* create_frame();
  void destroy_frame(Frame* frame);
  // window.open: whether the backend handled it (nothing opens inside when it did).
  bool new_window(const std::string& uri, bool user);
  COREWEBVIEW2_PERMISSION_STATE permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::string& uri);
  // A download starts; `finish` then plays its end.
  DownloadOutcome* download(const std::string& uri, const std::string& default_path);
  void finish_download(COREWEBVIEW2_DOWNLOAD_STATE state);
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // A key reaches the engine: whether the backend took it.
  bool key(UINT virtual_key);

  // ---- what the backend did ----
  std::vector<std::wstring> user_data_folders;  // one per environment asked for
  int controllers = 0;
  int closed = 0;
  std::vector<std::string> scripts;    // added on document creation, in order
  std::vector<std::string> navigated;  // Navigate
  std::vector<std::string> own_pages;  // NavigateToString
  std::vector<std::string> executed;   // ExecuteScript
  std::vector<std::string> posted;     // PostWebMessageAsJson to the top document
  std::vector<std::string> order;      // "script", "navigate" and "own page", as they came
  int reloads = 0;
  int devtools = 0;
  RECT bounds{};
  bool visible = false;
  double zoom = 1.0;
  struct Settings {
    std::optional<bool> script, web_message, host_objects, zoom_control, error_page, status_bar;
  } settings;
  std::string source;  // what the view shows

  // Internal: the objects reach the engine's state through these.
  struct Handlers;
  std::unique_ptr<Handlers> handlers;
  std::deque<std::function<void()>> pending;
  std::vector<ComPtr<Frame>> frames;
  UINT64 next_navigation = 1;
  std::vector<std::unique_ptr<DownloadOutcome>> downloads;
  ComPtr<ICoreWebView2DownloadOperation> last_download;
  std::string download_uri;
  COREWEBVIEW2_DOWNLOAD_STATE download_state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  ComPtr<ICoreWebView2> webview;
  ComPtr<ICoreWebView2Controller> controller;
};

}  // namespace velnor::standin
