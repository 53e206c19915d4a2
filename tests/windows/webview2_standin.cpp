// The stand-in engine's objects: each interface member the backend calls is recorded on the
// Engine, each handler it registers kept there for the test to play; the other members are the
// generated stubs' (E_NOTIMPL).
#include "webview2_standin.hpp"

#include <cstring>

#include "base/wide_text.hpp"

namespace velnor::standin {

namespace {

LPWSTR co_string(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return out;
}

std::string text_of(LPCWSTR text) { return text ? narrow(text) : std::string(); }

}  // namespace

struct Engine::Handlers {
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting, frame_navigation_starting;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
  ComPtr<ICoreWebView2FrameCreatedEventHandler> frame_created;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> key;
  ComPtr<ICoreWebView2StateChangedEventHandler> download_state;
  ComPtr<ICoreWebView2BytesReceivedChangedEventHandler> download_bytes;
};

// ---- frames ----

HRESULT Frame::add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler, EventRegistrationToken*) {
  on_destroyed = ComPtr<ICoreWebView2FrameDestroyedEventHandler>(handler);
  return S_OK;
}
HRESULT Frame::add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                      EventRegistrationToken*) {
  on_message = ComPtr<ICoreWebView2FrameWebMessageReceivedEventHandler>(handler);
  return S_OK;
}
HRESULT Frame::PostWebMessageAsJson(LPCWSTR json) {
  posted.push_back(text_of(json));
  return S_OK;
}
HRESULT Frame::add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* handler,
                                      EventRegistrationToken*) {
  on_navigation = ComPtr<ICoreWebView2FrameNavigationStartingEventHandler>(handler);
  return S_OK;
}
HRESULT Frame::add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* handler, EventRegistrationToken*) {
  on_content_loading = ComPtr<ICoreWebView2FrameContentLoadingEventHandler>(handler);
  return S_OK;
}

namespace {

// ---- event arguments ----

class NavigationStartingArgs final : public Counted<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string uri, bool user, bool redirected, UINT64 id)
      : uri_(std::move(uri)), user_(user), redirected_(redirected), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    *v = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancel = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id_;
    return S_OK;
  }
  BOOL cancel = FALSE;

 private:
  std::string uri_;
  bool user_, redirected_;
  UINT64 id_;
};

class ContentLoadingArgs final : public Counted<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id, bool error_page = false) : id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    *v = error_page_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  bool error_page_;
};

class NavigationCompletedArgs final : public Counted<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status = 0)
      : id_(id), success_(success), status_(status), http_status_(http_status) {}
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    *v = http_status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    *v = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    *v = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  int http_status_;
};

class NewWindowArgs final : public Counted<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = user_;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  std::string uri_;
  bool user_;
};

class PermissionArgs final : public Counted<ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::string uri, Engine& engine)
      : kind_(kind), uri_(std::move(uri)), e_(engine) {}
  // A runtime older than SavesInProfile answers for the interfaces it has.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!e_.permission_saves_told && IsEqualIID(riid, __uuidof(ICoreWebView2PermissionRequestedEventArgs3))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Counted<ICoreWebView2PermissionRequestedEventArgs3>::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* v) override {
    *v = e_.permission_saved_in_profile.value_or(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL v) override {
    e_.permission_saved_in_profile = v != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* v) override {
    *v = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* v) override {
    *v = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE v) override {
    state = v;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::string uri_;
  Engine& e_;
};

class FrameInfo final : public Counted<ICoreWebView2FrameInfo> {
 public:
  explicit FrameInfo(std::string source) : source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    *v = co_string(source_);
    return S_OK;
  }

 private:
  std::string source_;
};

class FrameInfoIterator final : public Counted<ICoreWebView2FrameInfoCollectionIterator> {
 public:
  explicit FrameInfoIterator(std::vector<std::string> sources) : sources_(std::move(sources)) {}
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* v) override {
    *v = at_ < sources_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** v) override {
    if (at_ >= sources_.size()) return E_INVALIDARG;
    *v = new FrameInfo(sources_[at_]);
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* v) override {
    if (at_ < sources_.size()) ++at_;
    *v = at_ < sources_.size();
    return S_OK;
  }

 private:
  std::vector<std::string> sources_;
  std::size_t at_ = 0;
};

class FrameInfos final : public Counted<ICoreWebView2FrameInfoCollection> {
 public:
  explicit FrameInfos(std::vector<std::string> sources) : sources_(std::move(sources)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** v) override {
    *v = new FrameInfoIterator(sources_);
    (*v)->AddRef();
    return S_OK;
  }

 private:
  std::vector<std::string> sources_;
};

class ProcessFailedArgs final : public Counted<ICoreWebView2ProcessFailedEventArgs2> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                             COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
                             int exit_code = 1, std::vector<std::string> frames = {})
      : kind_(kind), reason_(reason), exit_code_(exit_code), frames_(std::move(frames)) {}
  // Only for a frame's process, as the reference says; null for the others.
  HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** v) override {
    *v = nullptr;
    if (kind_ != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) return S_OK;
    *v = new FrameInfos(frames_);
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    *v = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* v) override {
    *v = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* v) override {
    *v = exit_code_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exit_code_;
  std::vector<std::string> frames_;
};

class MessageArgs final : public Counted<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json) : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    *v = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    *v = co_string(json_);
    return S_OK;
  }

 private:
  std::string source_, json_;
};

class KeyArgs final : public Counted<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit KeyArgs(UINT key, COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
                   bool repeated = false)
      : key_(key), kind_(kind), repeated_(repeated) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
    *v = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override {
    *v = {};
    v->RepeatCount = 1;
    v->WasKeyDown = repeated_ ? TRUE : FALSE;
    v->IsKeyReleased =
        kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    v->IsMenuKeyDown = kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override {
    *v = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override {
    *v = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  UINT key_;
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  bool repeated_;
};

// ---- the context menu ----

class MenuItem final : public Counted<ICoreWebView2ContextMenuItem> {
 public:
  explicit MenuItem(std::string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    *v = co_string(name_ == "-" ? "" : name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* v) override {
    *v = name_ == "-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    return S_OK;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class MenuItems final : public Counted<ICoreWebView2ContextMenuItemCollection> {
 public:
  explicit MenuItems(const std::vector<std::string>& names) {
    for (const auto& name : names) items.push_back(make<MenuItem>(name));
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* v) override {
    *v = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 at, ICoreWebView2ContextMenuItem** v) override {
    if (at >= items.size()) return E_INVALIDARG;
    *v = items[at].get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 at) override {
    if (at >= items.size()) return E_INVALIDARG;
    items.erase(items.begin() + at);
    return S_OK;
  }
  std::vector<ComPtr<MenuItem>> items;
};

class ContextMenuArgs final : public Counted<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  explicit ContextMenuArgs(ComPtr<MenuItems> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** v) override {
    *v = items_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = handled;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  ComPtr<MenuItems> items_;
};

class FrameCreatedArgs final : public Counted<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(Frame* frame) : frame_(frame) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** v) override {
    *v = frame_;
    frame_->AddRef();
    return S_OK;
  }

 private:
  Frame* frame_;
};

class Deferral final : public Counted<ICoreWebView2Deferral> {
 public:
  explicit Deferral(DownloadOutcome* outcome) : outcome_(outcome) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    outcome_->completed = true;
    return S_OK;
  }

 private:
  DownloadOutcome* outcome_;
};

class DownloadOperation final : public Counted<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(Engine& engine) : engine_(engine) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    *v = co_string(engine_.download_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override {
    *v = co_string("");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override {
    *v = engine_.download_state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken*) override {
    engine_.handlers->download_state = ComPtr<ICoreWebView2StateChangedEventHandler>(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                     EventRegistrationToken*) override {
    engine_.handlers->download_bytes = ComPtr<ICoreWebView2BytesReceivedChangedEventHandler>(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) override {
    *v = engine_.interrupt_reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* v) override {
    *v = engine_.bytes_received;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* v) override {
    *v = engine_.bytes_total;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    ++engine_.downloads_cancelled;
    return S_OK;
  }

 private:
  Engine& engine_;
};

class DownloadArgs final : public Counted<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadArgs(ICoreWebView2DownloadOperation* operation, std::string default_path, DownloadOutcome* outcome)
      : operation_(operation), default_path_(std::move(default_path)), outcome_(outcome) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
    *v = operation_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = outcome_->cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    outcome_->cancelled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override {
    *v = co_string(outcome_->result_path.empty() ? default_path_ : outcome_->result_path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
    outcome_->result_path = text_of(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = outcome_->handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    outcome_->handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** v) override {
    outcome_->deferred = true;
    *v = new Deferral(outcome_);
    (*v)->AddRef();
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2DownloadOperation> operation_;
  std::string default_path_;
  DownloadOutcome* outcome_;
};

// ---- the engine's objects ----

class SettingsObject final : public Counted<ICoreWebView2Settings6> {
 public:
  explicit SettingsObject(Engine& engine) : s_(engine.settings), shipped_(engine.shipped) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set(shipped_.devtools, v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return set(shipped_.context_menus, v);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return set(shipped_.browser_keys, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override { return set(shipped_.autofill, v); }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL v) override { return set(shipped_.passwords, v); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return set(shipped_.pinch_zoom, v); }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL v) override { return set(shipped_.swipe, v); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return set(s_.script, v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return set(s_.web_message, v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return set(s_.host_objects, v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set(s_.zoom_control, v); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override { return set(s_.error_page, v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set(s_.status_bar, v); }

 private:
  static HRESULT set(std::optional<bool>& field, BOOL v) {
    field = v != FALSE;
    return S_OK;
  }
  Engine::Settings& s_;
  Engine::Shipped& shipped_;
};

// The engine's find: the options a session starts with.
class FindOptionsObject final : public Counted<ICoreWebView2FindOptions> {
 public:
  HRESULT STDMETHODCALLTYPE put_FindTerm(LPCWSTR v) override {
    term = text_of(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SuppressDefaultFindDialog(BOOL v) override {
    suppress = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldHighlightAllMatches(BOOL v) override {
    highlight = v;
    return S_OK;
  }
  std::string term;
  BOOL suppress = FALSE, highlight = FALSE;
};

class FindObject final : public Counted<ICoreWebView2Find> {
 public:
  explicit FindObject(Engine& engine) : e_(engine) {}
  HRESULT STDMETHODCALLTYPE Start(ICoreWebView2FindOptions* options, ICoreWebView2FindStartCompletedHandler*) override {
    const auto& o = *static_cast<FindOptionsObject*>(options);
    e_.finds.push_back({o.term, !o.suppress, o.highlight != FALSE});
    return S_OK;
  }

 private:
  Engine& e_;
};

class WebViewObject final : public Counted<ICoreWebView2_28> {
 public:
  explicit WebViewObject(Engine& engine) : e_(engine) {}
  // A runtime older than the print dialog's call, or than the find's, answers for the interfaces
  // it has.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if ((!e_.prints && IsEqualIID(riid, __uuidof(ICoreWebView2_16))) ||
        ((!e_.prints || !e_.can_find) && IsEqualIID(riid, __uuidof(ICoreWebView2_28)))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // A runtime before ContextMenuRequested has none of the interfaces that continue it either.
    if (!e_.edits_menus &&
        (IsEqualIID(riid, __uuidof(ICoreWebView2_11)) || IsEqualIID(riid, __uuidof(ICoreWebView2_16)) ||
         IsEqualIID(riid, __uuidof(ICoreWebView2_28)))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    if (!e_.frames_and_downloads &&
        (IsEqualIID(riid, __uuidof(ICoreWebView2_4)) || IsEqualIID(riid, __uuidof(ICoreWebView2_16)) ||
         IsEqualIID(riid, __uuidof(ICoreWebView2_28)))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Counted<ICoreWebView2_28>::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE get_Find(ICoreWebView2Find** v) override {
    *v = new FindObject(e_);
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
    e_.print_dialogs.push_back(kind);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
    *v = new SettingsObject(e_);
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    *v = co_string(e_.source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    e_.navigated.push_back(text_of(uri));
    e_.order.push_back("navigate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    e_.own_pages.push_back(text_of(html));
    e_.order.push_back("own page");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++e_.reloads;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(e_.handlers->navigation_starting, h);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken*) override {
    return keep(e_.handlers->content_loading, h);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken*) override {
    return keep(e_.handlers->navigation_completed, h);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken*) override {
    return keep(e_.handlers->frame_navigation_starting, h);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(e_.handlers->new_window, h);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken*) override {
    return keep(e_.handlers->permission, h);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken*) override {
    return keep(e_.handlers->process_failed, h);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(e_.handlers->message, h);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    e_.scripts.push_back(text_of(script));
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(done);
    const std::wstring id = std::to_wstring(e_.scripts.size());
    e_.pending.push_back([this, held, id] {
      e_.order.push_back("script");
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    e_.executed.push_back(text_of(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    e_.posted.push_back(text_of(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    ++e_.devtools;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* h,
                                             EventRegistrationToken*) override {
    return keep(e_.handlers->frame_created, h);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken*) override {
    return keep(e_.handlers->download, h);
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    return keep(e_.on_context_menu, h);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    e_.devtools_calls.emplace_back(text_of(method), text_of(parameters));
    return S_OK;
  }

 private:
  template <class I>
  static HRESULT keep(ComPtr<I>& slot, I* h) {
    slot = ComPtr<I>(h);
    return S_OK;
  }
  Engine& e_;
};

class ControllerObject final : public Counted<ICoreWebView2Controller3> {
 public:
  explicit ControllerObject(Engine& engine) : e_(engine), webview_(new WebViewObject(engine)) { e_.webview = webview_; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    e_.visible = v != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* v) override {
    *v = e_.bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT v) override {
    e_.bounds = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override {
    *v = e_.zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double v) override {
    e_.zoom = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken*) override {
    e_.handlers->key = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++e_.closed;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    *v = webview_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR v) override {
    e_.background = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL v) override {
    e_.detects_monitor_scale = v != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double v) override {
    e_.rasterization_scales.push_back(v);
    return S_OK;
  }

 private:
  Engine& e_;
  ComPtr<ICoreWebView2> webview_;
};

class EnvironmentObject final : public Counted<ICoreWebView2Environment15> {
 public:
  explicit EnvironmentObject(Engine& engine) : e_(engine) {}
  // A runtime older than BrowserProcessExited, or than the find's options, answers for the
  // interfaces it has.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    const bool newest = IsEqualIID(riid, __uuidof(ICoreWebView2Environment15));
    if ((!e_.environment_events && (newest || IsEqualIID(riid, __uuidof(ICoreWebView2Environment5)))) ||
        (!e_.can_find && newest)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Counted<ICoreWebView2Environment15>::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateFindOptions(ICoreWebView2FindOptions** v) override {
    *v = new FindOptionsObject();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* h,
                                                     EventRegistrationToken*) override {
    e_.browser_exited_handler = ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                           EventRegistrationToken*) override {
    e_.new_version_handler = ComPtr<ICoreWebView2NewBrowserVersionAvailableEventHandler>(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
    *v = co_string(e_.browser_version);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    if (!IsWindow(parent)) return E_INVALIDARG;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(done);
    e_.pending.push_back([this_env = ComPtr<ICoreWebView2Environment>(this), &e = e_, held] {
      ++e.controllers;
      // A new view starts with no handlers of the one before.
      e.handlers = std::make_unique<Engine::Handlers>();
      e.controller = ComPtr<ICoreWebView2Controller>(new ControllerObject(e));
      held->Invoke(S_OK, e.controller.get());
    });
    return S_OK;
  }

 private:
  Engine& e_;
};

}  // namespace

Engine::Engine() : handlers(std::make_unique<Handlers>()) {}
Engine::~Engine() = default;

std::function<HRESULT(const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
Engine::factory() {
  return [this](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    user_data_folders.push_back(folder);
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(done);
    pending.push_back([this, held] {
      if (auto failure = std::exchange(environment_fails, std::nullopt)) {
        held->Invoke(*failure, nullptr);
        return;
      }
      environment = ComPtr<ICoreWebView2Environment>(new EnvironmentObject(*this));
      held->Invoke(S_OK, environment.get());
    });
    return S_OK;
  };
}

void Engine::run_pending() {
  while (!pending.empty()) {
    auto next = std::move(pending.front());
    pending.pop_front();
    next();
  }
}

bool Engine::navigation_starting(const std::string& uri, bool user, bool redirected, bool top, UINT64 id) {
  last_navigation = id ? id : next_navigation++;
  auto args = make<NavigationStartingArgs>(uri, user, redirected, last_navigation);
  auto& handler = top ? handlers->navigation_starting : handlers->frame_navigation_starting;
  if (handler) handler->Invoke(webview.get(), args.get());
  return args->cancel != FALSE;
}

bool Engine::load(const std::string& uri, bool user) {
  const UINT64 id = next_navigation;
  if (navigation_starting(uri, user)) return false;
  source = uri;
  auto loading = make<ContentLoadingArgs>(id);
  if (handlers->content_loading) handlers->content_loading->Invoke(webview.get(), loading.get());
  auto done = make<NavigationCompletedArgs>(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  if (handlers->navigation_completed) handlers->navigation_completed->Invoke(webview.get(), done.get());
  return true;
}

bool Engine::fail_load(const std::string& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const UINT64 id = next_navigation;
  if (navigation_starting(uri)) return false;
  auto done = make<NavigationCompletedArgs>(id, false, status);
  if (handlers->navigation_completed) handlers->navigation_completed->Invoke(webview.get(), done.get());
  return true;
}

void Engine::load_own_page() { load("about:blank"); }

void Engine::message(const std::string& from, const std::string& json, Frame* frame) {
  auto args = make<MessageArgs>(from, json);
  if (frame) {
    if (frame->on_message) frame->on_message->Invoke(frame, args.get());
  } else if (handlers->message) {
    handlers->message->Invoke(webview.get(), args.get());
  }
}

Frame* Engine::create_frame() {
  frames.push_back(make<Frame>());
  Frame* frame = frames.back().get();
  auto args = make<FrameCreatedArgs>(frame);
  if (handlers->frame_created) handlers->frame_created->Invoke(webview.get(), args.get());
  return frame;
}

void Engine::destroy_frame(Frame* frame) {
  if (frame->on_destroyed) frame->on_destroyed->Invoke(frame, nullptr);
}

bool Engine::new_window(const std::string& uri, bool user) {
  auto args = make<NewWindowArgs>(uri, user);
  if (handlers->new_window) handlers->new_window->Invoke(webview.get(), args.get());
  return args->handled != FALSE;
}

COREWEBVIEW2_PERMISSION_STATE Engine::permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::string& uri) {
  permission_saved_in_profile.reset();
  auto args = make<PermissionArgs>(kind, uri, *this);
  if (handlers->permission) handlers->permission->Invoke(webview.get(), args.get());
  return args->state;
}

DownloadOutcome* Engine::download(const std::string& uri, const std::string& default_path) {
  download_uri = uri;
  download_state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  downloads.push_back(std::make_unique<DownloadOutcome>());
  DownloadOutcome* outcome = downloads.back().get();
  last_download = ComPtr<ICoreWebView2DownloadOperation>(new DownloadOperation(*this));
  auto args = make<DownloadArgs>(last_download.get(), default_path, outcome);
  if (handlers->download) handlers->download->Invoke(webview.get(), args.get());
  return outcome;
}

void Engine::finish_download(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  download_state = state;
  interrupt_reason = reason;
  if (handlers->download_state) handlers->download_state->Invoke(last_download.get(), nullptr);
}

void Engine::download_progress(INT64 received, INT64 total) {
  bytes_received = received;
  bytes_total = total;
  if (handlers->download_bytes) handlers->download_bytes->Invoke(last_download.get(), nullptr);
}

void Engine::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto args = make<ProcessFailedArgs>(kind);
  if (handlers->process_failed) handlers->process_failed->Invoke(webview.get(), args.get());
}

bool Engine::key(UINT virtual_key) {
  auto args = make<KeyArgs>(virtual_key);
  if (handlers->key) handlers->key->Invoke(controller.get(), args.get());
  return args->handled != FALSE;
}

bool Engine::key_event(UINT virtual_key, COREWEBVIEW2_KEY_EVENT_KIND kind, bool repeated) {
  auto args = make<KeyArgs>(virtual_key, kind, repeated);
  if (handlers->key) handlers->key->Invoke(controller.get(), args.get());
  return args->handled != FALSE;
}

std::optional<std::vector<std::string>> Engine::context_menu(const std::vector<std::string>& names) {
  auto items = make<MenuItems>(names);
  auto args = make<ContextMenuArgs>(items);
  if (on_context_menu) on_context_menu->Invoke(webview.get(), args.get());
  if (args->handled) return std::nullopt;
  std::vector<std::string> left;
  for (const auto& item : items->items) left.push_back(item->name());
  return left;
}

// ---- a frame's documents ----

bool Engine::frame_navigation_starting(Frame* frame, const std::string& uri) {
  if (navigation_starting(uri, false, false, /*top=*/false)) return true;
  auto args = make<NavigationStartingArgs>(uri, false, false, last_navigation);
  if (frame->on_navigation) frame->on_navigation->Invoke(frame, args.get());
  return args->cancel != FALSE;
}

void Engine::frame_content_loading(Frame* frame) {
  auto args = make<ContentLoadingArgs>(last_navigation);
  if (frame->on_content_loading) frame->on_content_loading->Invoke(frame, args.get());
}

// ---- the engine's events as the reference documents them, and its runtime ----

bool Engine::fail_after_answer(const std::string& uri, int http_status, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const UINT64 id = next_navigation;
  if (navigation_starting(uri)) return false;
  source = uri;
  auto loading = make<ContentLoadingArgs>(id);
  if (handlers->content_loading) handlers->content_loading->Invoke(webview.get(), loading.get());
  auto done = make<NavigationCompletedArgs>(id, false, status, http_status);
  if (handlers->navigation_completed) handlers->navigation_completed->Invoke(webview.get(), done.get());
  return true;
}

bool Engine::fail_with_error_page(const std::string& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const UINT64 id = next_navigation;
  if (navigation_starting(uri)) return false;
  source = uri;
  auto loading = make<ContentLoadingArgs>(id, /*error_page=*/true);
  if (handlers->content_loading) handlers->content_loading->Invoke(webview.get(), loading.get());
  auto done = make<NavigationCompletedArgs>(id, false, status);
  if (handlers->navigation_completed) handlers->navigation_completed->Invoke(webview.get(), done.get());
  return true;
}

void Engine::process_ended(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                           int exit_code, std::vector<std::string> frames) {
  auto args = make<ProcessFailedArgs>(kind, reason, exit_code, std::move(frames));
  if (handlers->process_failed) handlers->process_failed->Invoke(webview.get(), args.get());
}

void Engine::browser_process_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND) {
  // The view reads nothing of the arguments: which environment it was is what it needs.
  if (browser_exited_handler) browser_exited_handler->Invoke(environment.get(), nullptr);
}

void Engine::new_browser_version() {
  if (new_version_handler) new_version_handler->Invoke(environment.get(), nullptr);
}

}  // namespace velnor::standin
