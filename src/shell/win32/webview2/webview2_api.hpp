// The part of the WebView2 Win32 API this backend uses, declared from Microsoft's reference pages
// (learn.microsoft.com/microsoft-edge/webview2/reference/win32): the interfaces, their members
// with the documented signatures, the handlers and the enumerations. It exists to compile the
// backend where the SDK is not at hand and to test it against a stand-in engine; it is never
// shipped and never meets the runtime. A build with the SDK (VELNOR_WEBVIEW2_SDK) takes the SDK's
// own header instead (see webview2.hpp).
//
// Only the names and the signatures are the API's. The reference lists members alphabetically,
// not in the order of their virtual tables, and does not give interface identifiers, so the
// layouts and the identifiers below are this layer's own: that is why a build against this layer
// can never load the runtime.
#pragma once
#include <unknwn.h>
#include <windows.h>

#include <eventtoken.h>  // EventRegistrationToken, the system's own

// The enumerators have no values of their own, so each takes its place in the list, from 0:
// UNKNOWN is 0, TIMEOUT 7, OPERATION_CANCELED 14, UNEXPECTED_ERROR 16. One put in the middle moves
// those after it, so the backend must compare names and not numbers. A variable that starts at
// zero reads as UNKNOWN until get_WebErrorStatus fills it.
enum COREWEBVIEW2_WEB_ERROR_STATUS {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR,
};

enum COREWEBVIEW2_PERMISSION_KIND {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
};

// DEFAULT leaves the decision to the engine, which may ask the user; ALLOW and DENY settle it
// without asking. DEFAULT is 0, so a state left at zero is neither a grant nor a refusal.
enum COREWEBVIEW2_PERMISSION_STATE {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW,
  COREWEBVIEW2_PERMISSION_STATE_DENY,
};

// Here 0 is a real failure, BROWSER_PROCESS_EXITED, and not an unknown one. A variable given to
// get_ProcessFailedKind and left at zero by a failed call would read as the gravest kind, so the
// call's HRESULT has to be looked at first.
enum COREWEBVIEW2_PROCESS_FAILED_KIND {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
};

// The SYSTEM kinds match WM_SYSKEYDOWN and WM_SYSKEYUP: keys pressed with Alt held, and F10. A
// shortcut such as Alt+Left is therefore missed by code that looks for KEY_DOWN alone.
enum COREWEBVIEW2_KEY_EVENT_KIND {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP,
};

enum COREWEBVIEW2_DOWNLOAD_STATE {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS,
};

// Declared ahead because the signatures below take pointers to them, for which an incomplete type
// is enough. No order of definitions would do without this: the download operation takes a
// StateChanged handler, whose Invoke takes the download operation.
class ICoreWebView2;
class ICoreWebView2Controller;
class ICoreWebView2Environment;
class ICoreWebView2EnvironmentOptions;
class ICoreWebView2Frame;
class ICoreWebView2DownloadOperation;

// Completion handlers of the asynchronous calls.
class ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
 public:
  // A handler interface declares exactly one Invoke, not overloaded: webview2.hpp's Handler finds
  // its argument types from decltype(&I::Invoke), and a second pure virtual member would leave
  // Handler abstract. `result` is lent for the call, so code that keeps the environment takes its
  // own reference, as ComPtr's constructor from a pointer does. Look at `errorCode` before using
  // it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};
class ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};
class ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
 public:
  // `result` is the identifier the engine gave the script. It is an input lent for the call, so it
  // must not go through take_string, which would free it; that helper is for the LPWSTR the
  // getters give out.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
class ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
 public:
  // The script's value comes as JSON text: a string arrives with its quotes and escapes, so "ok"
  // is four characters here and not two. Like the other handlers' inputs, it is lent for the call
  // and must be copied to outlive it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// Event arguments.
class ICoreWebView2Deferral : public IUnknown {
 public:
  // A deferral keeps its event open after the handler has returned, so that an answer that comes
  // later, as from a dialog shown from the loop, can still be put in the arguments. Complete must
  // be called on every path, refusals included, or the event stays undecided.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};
class ICoreWebView2NavigationStartingEventArgs : public IUnknown {
 public:
  // The caller owns the string given out and frees it with CoTaskMemFree; take_string does both
  // the copy and the freeing. The same holds for the other LPWSTR* getters in this layer.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // These arguments offer no deferral, so a navigation is stopped only by setting this before the
  // handler returns.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same number comes with the start, the content loading and the completion of one
  // navigation, which is how a late completion is told from that of the navigation that replaced
  // it. A redirect raises the starting event again under the same number, with get_IsRedirected
  // TRUE.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
class ICoreWebView2ContentLoadingEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
class ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  // Says something only when get_IsSuccess gave FALSE. A navigation cancelled in its starting
  // event also completes, with OPERATION_CANCELED, so not each failed completion is a network
  // error to show.
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
class ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // TRUE tells the engine that the request has been dealt with, so it opens no window; left FALSE,
  // the engine opens one of its own, outside the program's window.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
};
class ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
};
class ICoreWebView2ProcessFailedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};
class ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
 public:
  // The address of the document that sent the message, given by the engine and not by the page. A
  // decision on who is speaking belongs on this, not on anything in the message's own text.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Always JSON, whatever the page posted: an object as its text, a string with its quotes. It
  // must be parsed even where a plain word is expected.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
};
class ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // Packed as a key message's lParam: the low 16 bits count repeats and bit 30 says the key was
  // already down. So 0x00000001 is a first press and 0x40000001 the same key held, which lets a
  // toggle ignore the repeats.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the key from the engine and the page. The engine waits for the handler to learn
  // this, so the handler should return quickly and leave anything that shows a dialog to the loop.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};
class ICoreWebView2DownloadStartingEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  // Where the file is to be written: a full path, name included. It counts until the handler
  // returns or, when GetDeferral was called, until the deferral completes.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE hides the engine's own download window for this download; the download itself goes on.
  // Stopping it is put_Cancel's work.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
class ICoreWebView2FrameCreatedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) = 0;
};

// Event handlers.
class ICoreWebView2NavigationStartingEventHandler : public IUnknown {
 public:
  // One handler type serves both add_NavigationStarting and add_FrameNavigationStarting, and
  // `sender` is the view in both. Nothing in the arguments declared here says which event it was,
  // so each registration needs its own lambda where the two are treated differently.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
class ICoreWebView2ContentLoadingEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
class ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
class ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
class ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
class ICoreWebView2ProcessFailedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
class ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
class ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown {
 public:
  // The sender is the controller and not the view, unlike the events above: keys are reported by
  // the object that hosts the view in its window.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
class ICoreWebView2DownloadStartingEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
class ICoreWebView2FrameCreatedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args) = 0;
};
class ICoreWebView2FrameWebMessageReceivedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
class ICoreWebView2FrameDestroyedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};
class ICoreWebView2StateChangedEventHandler : public IUnknown {
 public:
  // `args` carries nothing; the news is in the sender, whose get_State tells a completed download
  // from an interrupted one.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

// The objects.
class ICoreWebView2Settings : public IUnknown {
 public:
  // The settings are read when a navigation starts, so a change reaches the next document and not
  // the one already shown. They belong before the first Navigate.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  // Governs the user's own zooming, by keys and wheel; the controller's put_ZoomFactor works with
  // it off.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
};

class ICoreWebView2DownloadOperation : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) = 0;
};

class ICoreWebView2Frame : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* eventHandler,
                                                  EventRegistrationToken* token) = 0;
};
class ICoreWebView2Frame2 : public ICoreWebView2Frame {
 public:
  // This layer's own identifier, which iid_of gives to QueryInterface when ComPtr::as asks for the
  // interface; it must differ from each other one here. An interface derived from this one needs
  // its own too, or it would inherit this constant and be asked for under the wrong identity.
  static constexpr IID layer_iid = {0x7e1a0b01, 0x0f00, 0x4000, {0x80, 0x00, 0x76, 0x65, 0x6c, 0x6e, 0x6f, 0x72}};
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  // The text must be valid JSON, as the engine parses it before the page sees it: a bare word has
  // to be quoted first.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
};

// The add_ members give a token, but no member here takes one back, so a handler stays registered
// as long as the view keeps it. A handler's lambda that holds an owning ComPtr to this same view
// makes a circle of references, and neither is then let go.
class ICoreWebView2 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts the navigation: S_OK means the address was accepted, and the outcome comes through
  // the navigation events.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* eventHandler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  // The script runs in documents created after it was added, before their own scripts, and not in
  // the one already open. The first Navigate therefore has to wait for the handler if the page
  // relies on it.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
};
// Empty steps that keep the API's chain of inheritance, so that a pointer to ICoreWebView2_4 also
// serves as an ICoreWebView2. They have no layer_iid, so ComPtr::as does not compile for them in a
// build with this layer.
class ICoreWebView2_2 : public ICoreWebView2 {};
class ICoreWebView2_3 : public ICoreWebView2_2 {};
class ICoreWebView2_4 : public ICoreWebView2_3 {
 public:
  // Asked for through ComPtr::as, which gives null when the object does not know the interface.
  // Frames and downloads are reported only through it, so the result has to be tested before its
  // events are added.
  static constexpr IID layer_iid = {0x7e1a0b04, 0x0f00, 0x4000, {0x80, 0x00, 0x76, 0x65, 0x6c, 0x6e, 0x6f, 0x72}};
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* eventHandler,
                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* eventHandler,
                                                         EventRegistrationToken* token) = 0;
};

class ICoreWebView2Controller : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // In the parent window's client coordinates. The view does not follow its parent's size by
  // itself, so this is called again whenever the window is resized.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  // For when the parent window moves without changing size: put_Bounds has nothing new to say
  // then, but the engine places its own popups by the screen position.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down whoever still holds references to it; calls on the controller or its view
  // fail afterwards, so it comes last.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

class ICoreWebView2Environment : public IUnknown {
 public:
  // Returns before there is a controller; `handler` gets it, or the error, later on the thread
  // that called. That thread must keep running its message loop, or the completion never arrives.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};
