// The WebView2 view of a window: the engine's events handed to its controller in neutral values,
// and what the controller asks carried out with the engine's calls. Every handler runs on the event
// loop's thread, the engine's apartment.
#include "shell/win32/webview2_view.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "console/startup_trace.hpp"
#include "url/url.hpp"

namespace velnor::embedded {
extern const std::string_view WEBVIEW2_RELAY_SCRIPT;
}  // namespace velnor::embedded

namespace velnor::shell::win32 {

using wv2::ComPtr;
using wv2::handler;
using wv2::hresult_text;
using wv2::take_string;

namespace {

// A success without the object asked for is a failure too.
ViewFailure failure(HRESULT code, const std::string& what) {
  if (SUCCEEDED(code)) code = E_POINTER;
  return {code, what + ": " + hresult_text(code)};
}

// WebView2 has no script world of the program's own beside the page's: a script added on
// document creation runs in the page's world, in every document, the top one and each frame's,
// of every site the rules let in. The services' scripts serve the service's top documents alone,
// so they stand behind a test no page can change: `window.top` cannot be redefined, and the
// document's origin (opaque in a sandbox) is read before any script of the page has run.
std::string service_documents_only(std::string_view script, const std::string& origin) {
  return "if (window === window.top && self.origin === " + nlohmann::json(origin).dump() + ") {\n" +
         std::string(script) + "\n}";
}

// Only a load that got no HTTP answer at all is an outage: the service's own error page (a 404, a
// 503), an authentication answer and a load stopped by the user, the program or `window.stop()`
// are the service's say or nobody's fault, and the page shows what the service sent.
LoadFailure failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
  using Kind = LoadFailure::Kind;
  if (http_status != 0)
    return {Kind::not_an_outage, "the service answered with HTTP status " + std::to_string(http_status)};
  Kind kind = Kind::other;
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED: kind = Kind::not_an_outage; break;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: kind = Kind::tls; break;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: kind = Kind::name_not_found; break;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: kind = Kind::refused; break;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: kind = Kind::timed_out; break;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: kind = Kind::no_network; break;
    default: break;
  }
  return {kind, "WebView2 error " + std::to_string(static_cast<int>(status))};
}

// What the engine says of a process's end, for the line: its reason and exit code (an NTSTATUS
// such as 0xc0000005 in hexadecimal).
PageGone gone_of(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  return reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY ? PageGone::out_of_memory : PageGone::crashed;
}

std::string end_detail(COREWEBVIEW2_PROCESS_FAILED_REASON reason, int code) {
  std::string words;  // a crash and running out of memory are said by the line itself
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED: words = "ended from outside the program, "; break;
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED: words = "could not be started, "; break;
    case COREWEBVIEW2_PROCESS_FAILED_REASON_INTEGRITY_FAILURE:
      words = "stopped by Windows' code integrity check, ";
      break;
    case COREWEBVIEW2_PROCESS_FAILED_REASON_NORMAL_EXIT:
    case COREWEBVIEW2_PROCESS_FAILED_REASON_ABNORMAL_EXIT: words = "exited, "; break;
    default: break;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
  const bool status_code = static_cast<unsigned>(code) >= 0x80000000u;
  return words + "exit code " + (status_code ? std::string(hex) : std::to_string(code));
}

// The addresses of the frames a failed process drew (as the console shows addresses), for the line.
std::string frames_drawn_by(ICoreWebView2ProcessFailedEventArgs2* args) {
  ComPtr<ICoreWebView2FrameInfoCollection> frames;
  ComPtr<ICoreWebView2FrameInfoCollectionIterator> each;
  if (FAILED(args->get_FrameInfosForFailedProcess(frames.put())) || !frames ||
      FAILED(frames->GetIterator(each.put())) || !each)
    return "";
  std::string list;
  BOOL current = FALSE;
  for (int said = 0; said < 16 && SUCCEEDED(each->get_HasCurrent(&current)) && current; ++said) {
    ComPtr<ICoreWebView2FrameInfo> frame;
    LPWSTR raw = nullptr;
    if (SUCCEEDED(each->GetCurrent(frame.put())) && frame && SUCCEEDED(frame->get_Source(&raw)))
      list += (list.empty() ? "" : ", ") + console::shown_address(take_string(raw));
    BOOL more = FALSE;
    if (FAILED(each->MoveNext(&more)) || !more) break;
  }
  return list;
}

const char* permission_name(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return "microphone";
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return "camera";
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return "location";
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return "notifications";
    case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS: return "sensors";
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return "clipboard";
    default: return "unknown";
  }
}

bool pressed(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// What a shipped program turns off of the engine's own (ICoreWebView2Settings6 and the ones it
// continues are in every runtime the minimum admits). `edited_menus`: the runtime lets the view
// edit its context menu (ICoreWebView2_11), else the view shows none.
void shipped_settings(const ComPtr<ICoreWebView2Settings>& settings, bool developer_tools, bool edited_menus) {
  settings->put_AreDevToolsEnabled(developer_tools ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(edited_menus ? TRUE : FALSE);
  auto more = settings.as<ICoreWebView2Settings6>();
  if (!more) {
    console::warn("This WebView2 Runtime cannot turn off its browser keys, autofill and gestures");
    return;
  }
  // Find, the print dialog, reload and the developer tools' keys are the browser's: the window's
  // own keys are the view's (on_key). The editing keys stay the page's.
  more->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  // Nothing typed in a form is offered in another, and no password is kept in the profile.
  more->put_IsGeneralAutofillEnabled(FALSE);
  more->put_IsPasswordAutosaveEnabled(FALSE);
  // Zoom is the window's keys'; a swipe is no way back (the Linux view has no gestures either).
  more->put_IsPinchZoomEnabled(FALSE);
  more->put_IsSwipeNavigationEnabled(FALSE);
}

// The context menu's editing items, and a developer build's Inspect: what a desktop program's
// page offers. The rest (back, reload, save as, print, open in a new window) is a browser's.
bool kept_in_menu(std::wstring_view name, bool developer_tools) {
  for (std::wstring_view kept :
       {L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"spellCheck"})
    if (name == kept) return true;
  return developer_tools && name == L"inspect";
}

bool is_separator(ICoreWebView2ContextMenuItemCollection* items, UINT32 at) {
  ComPtr<ICoreWebView2ContextMenuItem> item;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  if (SUCCEEDED(items->GetValueAtIndex(at, item.put())) && item) item->get_Kind(&kind);
  return kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
}

// Leaves the kept items, with one separator at most between two groups and none at the ends.
void keep_editing_items(ICoreWebView2ContextMenuItemCollection* items, bool developer_tools) {
  UINT32 count = 0;
  items->get_Count(&count);
  for (UINT32 at = count; at-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(at, item.put())) || !item) continue;
    LPWSTR raw = nullptr;
    item->get_Name(&raw);
    const std::wstring name = raw ? raw : L"";
    CoTaskMemFree(raw);
    if (!is_separator(items, at) && !kept_in_menu(name, developer_tools)) items->RemoveValueAtIndex(at);
  }
  items->get_Count(&count);
  bool after_item = false;
  for (UINT32 at = 0; at < count;) {
    const bool separator = is_separator(items, at);
    if (separator && !after_item) {
      items->RemoveValueAtIndex(at);
      --count;
      continue;
    }
    after_item = !separator;
    ++at;
  }
  if (count > 0 && is_separator(items, count - 1)) items->RemoveValueAtIndex(count - 1);
}

// Whether two addresses are of one origin, neither of them opaque.
bool same_origin(std::string_view one, std::string_view other) {
  const auto a = url::Url::parse(one), b = url::Url::parse(other);
  return a && b && a->origin() != "null" && a->origin() == b->origin();
}

// The engine's download, held by the engine's event until the user has said where (its
// deferral), then by its operation.
class WebView2Download final : public EngineDownload {
 public:
  WebView2Download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2DownloadOperation* operation)
      : args_(args), operation_(operation) {}
  void defer() { args_->GetDeferral(deferral_.put()); }
  void save_to(const std::string& path) override {
    args_->put_ResultFilePath(widen(path).c_str());
    args_->put_Handled(TRUE);  // the program's, not the engine's download shelf
    answered();
  }
  void cancel() override {
    if (deferral_ || !started_) {
      args_->put_Cancel(TRUE);
      answered();
    } else if (operation_) {
      operation_->Cancel();
    }
  }
  void started() { started_ = true; }

 private:
  void answered() {
    if (auto deferral = std::exchange(deferral_, {})) deferral->Complete();
    started_ = true;
  }
  ComPtr<ICoreWebView2DownloadStartingEventArgs> args_;
  ComPtr<ICoreWebView2DownloadOperation> operation_;
  ComPtr<ICoreWebView2Deferral> deferral_;
  bool started_ = false;
};

}  // namespace

// The answer to one page call, on the channel it came on: the relay's reply form. A channel
// stands for the frame, not for its document: an answer goes only while the document that asked
// is there, and no navigation has started to take it away (the engine may commit the next one
// before the view hears of it).
class WebView2View::Reply final : public PageReply {
 public:
  Reply(std::shared_ptr<WebView2View*> alive, std::shared_ptr<FrameChannel> frame, nlohmann::json call,
        std::uint64_t document, std::string source)
      : alive_(std::move(alive)),
        frame_(std::move(frame)),
        call_(std::move(call)),
        document_(document),
        source_(std::move(source)) {}
  void answer(const CommandResult& result) override {
    WebView2View* view = *alive_;
    if (!view || !view->webview_) return;
    if ((frame_ ? frame_->document : view->top_).count != document_) return;
    // The top document shown is checked as the engine has it now, before anything is posted.
    if (!frame_ && !same_origin(view->address(), source_)) return;
    nlohmann::json reply{{"call", call_}, {"ok", static_cast<bool>(result)}};
    reply["value"] = result ? result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : result.error();
    const std::wstring text = widen(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!frame_) {
      view->webview_->PostWebMessageAsJson(text.c_str());
    } else if (!frame_->gone) {
      frame_->frame->PostWebMessageAsJson(text.c_str());
    }
  }

 private:
  std::shared_ptr<WebView2View*> alive_;
  std::shared_ptr<FrameChannel> frame_;  // null: the top document
  nlohmann::json call_;
  std::uint64_t document_;
  std::string source_;  // the address of the document that asked
};

// A new document: nothing is known of its origin until its relay speaks, first.
void WebView2View::Document::loading() {
  ++count;
  opaque.reset();
}

WebView2View::WebView2View(HWND window, ViewSetup setup)
    : window_(window), setup_(std::move(setup)), alive_(std::make_shared<WebView2View*>(this)) {
  watching_ = SetWindowSubclass(window_, &WebView2View::watch_window, 0, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

WebView2View::~WebView2View() {
  *alive_ = nullptr;
  if (watching_) RemoveWindowSubclass(window_, &WebView2View::watch_window, 0);
  close_engine();
}

// The engine's view is closed (its processes end, its handlers are let go) when its window is
// destroyed, not when the program gets round to dropping the view: the engine draws in the
// window and must not outlive it.
LRESULT CALLBACK WebView2View::watch_window(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR view) {
  if (msg == WM_DESTROY) {
    auto* self = reinterpret_cast<WebView2View*>(view);
    RemoveWindowSubclass(window, &WebView2View::watch_window, 0);
    self->watching_ = false;
    self->close_engine();
  }
  return DefSubclassProc(window, msg, wp, lp);
}

void WebView2View::close_engine() {
  frames_.clear();
  if (engine_controller_) engine_controller_->Close();
  engine_controller_.reset();
  webview_.reset();
  environment_.reset();
}

// Each handler reaches the view through this: the engine may call one after the view is gone, or
// before its window's controller is there (or after it went).
#define VIEW_OR_RETURN(alive)    \
  WebView2View* self = *(alive); \
  if (!self || !self->controller_) return S_OK

Expected<void, ViewFailure> WebView2View::start() {
  if (!setup_.create_environment)
    return Unexpected<ViewFailure>{failure(E_NOTIMPL, "no WebView2 environment can be made")};
  auto alive = alive_;
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        WebView2View* self = *alive;
        return self ? self->on_environment(result, environment) : S_OK;
      });
  const HRESULT hr = setup_.create_environment(setup_.user_data_folder, done.get());
  if (FAILED(hr)) return Unexpected<ViewFailure>{failure(hr, "the WebView2 environment could not be created")};
  return {};
}

void WebView2View::failed(const ViewFailure& failure) {
  ViewFailure said = failure;
  said.was_running = made_once_;
  if (setup_.on_failed) setup_.on_failed(said);
}

// The minimum version keeps such a runtime out at start; one that answers it and still lacks an
// interface (a damaged or doctored runtime) is refused all the same, before it loads anything:
// without it frames' calls or downloads would pass unjudged, or a lost engine would never come
// back.
void WebView2View::refused_as_too_old(const char* interface_name) {
  LPWSTR raw = nullptr;
  if (environment_) environment_->get_BrowserVersionString(&raw);
  const std::string version = take_string(raw);
  failed({.code = E_NOINTERFACE,
          .why = "the WebView2 Runtime " + version + " lacks " + interface_name + ", which Velnor needs",
          .too_old_version = version});
}

void WebView2View::later(const std::function<void()>& work) {
  if (!setup_.loop || !setup_.loop->post(work)) work();
}

HRESULT WebView2View::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    failed(failure(result, "the WebView2 environment could not be created"));
    return S_OK;
  }
  startup_trace::mark("web context created");
  environment_ = ComPtr<ICoreWebView2Environment>(environment);
  auto alive = alive_;
  auto watched = environment_.as<ICoreWebView2Environment5>();
  if (!watched) {
    refused_as_too_old("ICoreWebView2Environment5");
    return S_OK;
  }
  EventRegistrationToken token{};
  watched->add_BrowserProcessExited(
      handler<ICoreWebView2BrowserProcessExitedEventHandler>([alive](ICoreWebView2Environment* sender,
                                                                     ICoreWebView2BrowserProcessExitedEventArgs*)
                                                                 -> HRESULT {
        if (WebView2View* self = *alive) self->browser_exited(sender);
        return S_OK;
      }).get(),
      &token);
  environment_->add_NewBrowserVersionAvailable(
      handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>([alive](ICoreWebView2Environment*,
                                                                           IUnknown*) -> HRESULT {
        WebView2View* self = *alive;
        if (self)
          self->later([alive] {
            if (WebView2View* view = *alive) view->offer_update();
          });
        return S_OK;
      }).get(),
      &token);
  const HRESULT hr = environment_->CreateCoreWebView2Controller(
      window_, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                   [alive](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                     WebView2View* self = *alive;
                     return self ? self->on_controller(result, controller) : S_OK;
                   })
                   .get());
  if (FAILED(hr)) failed(failure(hr, "the WebView2 view could not be created"));
  return S_OK;
}

HRESULT WebView2View::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2> webview;
  if (SUCCEEDED(result) && controller) controller->get_CoreWebView2(webview.put());
  if (!webview) {
    failed(failure(result, "the WebView2 view could not be created"));
    return S_OK;
  }
  if (!webview.as<ICoreWebView2_4>()) {
    controller->Close();
    refused_as_too_old("ICoreWebView2_4");
    return S_OK;
  }
  startup_trace::mark("web view created");
  browser_running_ = true;
  made_once_ = true;
  engine_controller_ = ComPtr<ICoreWebView2Controller>(controller);
  webview_ = std::move(webview);
  configure();
  fit_to_window();
  engine_controller_->put_IsVisible(TRUE);
  add_scripts();
  return S_OK;
}

void WebView2View::configure() {
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(setup_.javascript ? TRUE : FALSE);
    settings->put_IsWebMessageEnabled(TRUE);  // the relay's one channel to the host
    settings->put_AreHostObjectsAllowed(FALSE);
    // The zoom keys are the window's (the controller's steps, when the window's configuration has
    // them); the engine's own would zoom by other steps, and with the wheel too.
    settings->put_IsZoomControlEnabled(FALSE);
    // A page that cannot be reached shows the program's own page, which tries again by itself.
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    shipped_settings(settings, setup_.developer_tools, static_cast<bool>(webview_.as<ICoreWebView2_11>()));
  }
  // The view's ground, before a page paints and while the window resizes, is the window's own.
  if (auto ground = engine_controller_.as<ICoreWebView2Controller2>()) {
    const COLORREF colour = GetSysColor(COLOR_WINDOW);
    ground->put_DefaultBackgroundColor({255, GetRValue(colour), GetGValue(colour), GetBValue(colour)});
  }
  // The scale is the program's to set: the monitor's and the Windows text size together.
  if (auto scaled = engine_controller_.as<ICoreWebView2Controller3>())
    scaled->put_ShouldDetectMonitorScaleChanges(FALSE);
  scale_changed();

  EventRegistrationToken token{};
  webview_->add_NavigationStarting(
      to<ICoreWebView2NavigationStartingEventHandler>(&WebView2View::on_top_navigation).get(), &token);
  webview_->add_FrameNavigationStarting(
      to<ICoreWebView2NavigationStartingEventHandler>(&WebView2View::on_frame_navigation).get(), &token);
  webview_->add_ContentLoading(to<ICoreWebView2ContentLoadingEventHandler>(&WebView2View::on_content_loading).get(),
                               &token);
  webview_->add_NavigationCompleted(
      to<ICoreWebView2NavigationCompletedEventHandler>(&WebView2View::on_navigation_completed).get(), &token);
  // Handled whatever happens next: nothing ever opens inside this program.
  webview_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [alive = alive_](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            VIEW_OR_RETURN(alive);
            self->on_new_window(args);
            return S_OK;
          })
          .get(),
      &token);
  webview_->add_PermissionRequested(
      to<ICoreWebView2PermissionRequestedEventHandler>(&WebView2View::on_permission).get(), &token);
  webview_->add_ProcessFailed(to<ICoreWebView2ProcessFailedEventHandler>(&WebView2View::on_process_failed).get(),
                              &token);
  webview_->add_WebMessageReceived(to<ICoreWebView2WebMessageReceivedEventHandler>(&WebView2View::on_top_message).get(),
                                   &token);
  // There (on_controller): without it no frame could call the host and no download be judged.
  auto webview4 = webview_.as<ICoreWebView2_4>();
  webview4->add_FrameCreated(to<ICoreWebView2FrameCreatedEventHandler>(&WebView2View::on_frame_created).get(), &token);
  webview4->add_DownloadStarting(to<ICoreWebView2DownloadStartingEventHandler>(&WebView2View::on_download).get(),
                                 &token);
  engine_controller_->add_AcceleratorKeyPressed(
      to<ICoreWebView2AcceleratorKeyPressedEventHandler>(&WebView2View::on_key).get(), &token);
  if (auto webview11 = webview_.as<ICoreWebView2_11>())
    webview11->add_ContextMenuRequested(
        to<ICoreWebView2ContextMenuRequestedEventHandler>(&WebView2View::on_context_menu).get(), &token);
}

// A handler of one of the engine's events that hands its arguments to `member`, while the view and
// its controller are there.
template <class Handler, class Args>
ComPtr<Handler> WebView2View::to(void (WebView2View::*member)(Args*)) {
  return handler<Handler>([alive = alive_, member](auto*, Args* args) -> HRESULT {
    VIEW_OR_RETURN(alive);
    (self->*member)(args);
    return S_OK;
  });
}

// The controller hears the view is ready once every script is in place: a document made before
// would have no call primitive.
void WebView2View::add_scripts() {
  std::vector<std::string> scripts{std::string(embedded::WEBVIEW2_RELAY_SCRIPT),
                                   std::string(setup_.scripts.call_primitive)};
  if (!setup_.scripts.services.empty() && controller_)
    scripts.push_back(service_documents_only(setup_.scripts.services, controller_->own_origin()));
  scripts_pending_ = static_cast<int>(scripts.size());
  auto alive = alive_;
  auto one_in = [alive] {
    WebView2View* self = *alive;
    if (self && --self->scripts_pending_ == 0 && self->controller_) self->controller_->on_ready();
  };
  for (const std::string& script : scripts) {
    const HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([one_in](HRESULT result,
                                                                                           LPCWSTR) -> HRESULT {
          if (FAILED(result)) console::warn("A page script could not be added: " + hresult_text(result));
          one_in();
          return S_OK;
        }).get());
    if (FAILED(hr)) {
      console::warn("A page script could not be added: " + hresult_text(hr));
      one_in();
    }
  }
}

// When the browser process ends, the view goes with it (the engine's documented behaviour): the view
// is closed, and once the old browser process has exited (BrowserProcessExited, which may come
// before or after ProcessFailed) a new environment and view are made on the same folder; the
// controller hears when it can load again. Never from inside an engine handler: Close() would
// release the handler that runs.
bool WebView2View::restart() {
  frames_.clear();
  if (engine_controller_) engine_controller_->Close();
  engine_controller_.reset();
  webview_.reset();
  if (browser_running_) {
    restart_waits_ = true;  // the environment stays: it is the one that says the process ended
    return true;
  }
  start_again();
  return true;
}

void WebView2View::browser_exited(ICoreWebView2Environment* environment) {
  // The same object, whichever of its interfaces the engine passes.
  auto identity = [](IUnknown* object) {
    ComPtr<IUnknown> unknown;
    if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.put()));
    return unknown.get();
  };
  if (!environment_ || !environment || identity(environment) != identity(environment_.get())) return;
  browser_running_ = false;
  if (!std::exchange(restart_waits_, false)) return;
  auto alive = alive_;
  later([alive] {
    if (WebView2View* self = *alive) self->start_again();
  });
}

void WebView2View::start_again() {
  environment_.reset();
  console::info("Starting the WebView2 engine again");
  if (auto started = start(); !started) failed(started.error());
}

// The runtime was updated while the window was open; the new one serves only a new environment,
// so the user is asked once whether the page may be loaded again on it now.
void WebView2View::offer_update() {
  if (update_offered_ || !setup_.ask_restart || !controller_ || !webview_) return;
  update_offered_ = true;
  console::info("A newer WebView2 Runtime is installed; asking whether to restart the page on it");
  const bool now = setup_.ask_restart();
  if (now && controller_ && webview_) controller_->on_page_gone(PageGone::engine_updated, /*view_gone=*/true);
}

// ---- the engine's events ----

void WebView2View::on_top_navigation(ICoreWebView2NavigationStartingEventArgs* args) { on_navigation(args, true); }
void WebView2View::on_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args) { on_navigation(args, false); }

void WebView2View::on_navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top) {
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  UINT64 id = 0;
  args->get_NavigationId(&id);
  BOOL user = FALSE, redirected = FALSE;
  args->get_IsUserInitiated(&user);
  args->get_IsRedirected(&redirected);
  // The engine does not say a link from a form; what the user started and no redirect made is
  // taken as the link it most often is. One navigation id stands for a whole redirect chain.
  const NavigationEvent event{.address = uri,
                              .cause = user && !redirected ? NavigationCause::link : NavigationCause::other,
                              .user_gesture = user != FALSE,
                              .redirect = redirected != FALSE,
                              .top_frame = top,
                              .id = id};
  if (controller_->on_navigation(event) != NavigationVerdict::proceed) {
    args->put_Cancel(TRUE);
  } else if (top) {
    top_.navigating();
  }
}

// The engine's own error page for a failed load is a new document too (the old one's answers are
// dropped), but no answer of the page's: the outage and its back-off go on, no page-load hook runs.
void WebView2View::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  top_.loading();
  BOOL error_page = FALSE;
  args->get_IsErrorPage(&error_page);
  controller_->on_committed(id, error_page != FALSE);
  if (!error_page) controller_->on_load_started();
}

void WebView2View::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  if (success) {
    controller_->on_load_finished(id);
    return;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  int http_status = 0;
  if (auto answered =
          ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args).as<ICoreWebView2NavigationCompletedEventArgs2>())
    answered->get_HttpStatusCode(&http_status);
  controller_->on_load_failed(failure_of(status, http_status), "", id);
}

void WebView2View::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  // What it leads to (the browser, through ShellExecuteW) is never done inside the engine's call.
  post([uri, user](WebView2View& view) {
    if (view.controller_) view.controller_->on_new_window(uri, user != FALSE);
  });
}

// The engine names the asking frame, so the rule weighs it too; never a prompt.
void WebView2View::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string asker = take_string(raw);
  bool granted = controller_->on_permission({.kind = permission_name(kind),
                                             .clipboard_read = kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
                                             .asker = asker});
  // The engine keeps an answer in the profile unless told not to, and the next request would then
  // be answered without the rule (a refusal given while another site's frame was in the page
  // would hold for good): every answer is this request's alone. Where the engine cannot be told,
  // nothing is granted.
  const auto once =
      ComPtr<ICoreWebView2PermissionRequestedEventArgs>(args).as<ICoreWebView2PermissionRequestedEventArgs3>();
  if (!once || FAILED(once->put_SavesInProfile(FALSE))) {
    if (granted) console::warn("Refused a permission request: this WebView2 Runtime would keep the answer");
    granted = false;
  }
  args->put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  std::string detail;
  if (auto more = ComPtr<ICoreWebView2ProcessFailedEventArgs>(args).as<ICoreWebView2ProcessFailedEventArgs2>()) {
    int code = 0;
    more->get_Reason(&reason);
    more->get_ExitCode(&code);
    detail = end_detail(reason, code);
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) {
      if (const std::string frames = frames_drawn_by(more.get()); !frames.empty()) detail += ", in " + frames;
    }
  }
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: controller_->on_unresponsive(); return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      controller_->on_page_gone(gone_of(reason), false, detail);
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      // The view is made again from the loop, once this handler has returned.
      later([alive = alive_, why = gone_of(reason), detail] {
        WebView2View* self = *alive;
        if (self && self->controller_) self->controller_->on_page_gone(why, /*view_gone=*/true, detail);
      });
      return;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      controller_->on_frame_gone(gone_of(reason), detail);
      return;
    default:
      // A frame's, the GPU's or a helper's process: the engine starts another by itself.
      console::info("A WebView2 helper process ended (kind " + std::to_string(static_cast<int>(kind)) +
                    "); the engine starts it again");
      return;
  }
}

void WebView2View::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (FAILED(args->get_Frame(frame.put())) || !frame) return;
  auto channel = std::make_shared<FrameChannel>();
  channel->frame = frame.as<ICoreWebView2Frame2>();
  if (!channel->frame) return;  // a frame that cannot post has nothing to say to the host
  auto alive = alive_;
  std::weak_ptr<FrameChannel> weak = channel;
  EventRegistrationToken token{};
  channel->frame->add_WebMessageReceived(
      handler<ICoreWebView2FrameWebMessageReceivedEventHandler>([alive, weak](
                                                                    ICoreWebView2Frame*,
                                                                    ICoreWebView2WebMessageReceivedEventArgs* message) {
        VIEW_OR_RETURN(alive);
        if (auto held = weak.lock(); held && !held->gone) self->on_message(message, held);
        return S_OK;
      }).get(),
      &token);
  // The frame's own navigations, which the view's event names no frame of.
  channel->frame->add_NavigationStarting(
      handler<ICoreWebView2FrameNavigationStartingEventHandler>([weak](ICoreWebView2Frame*,
                                                                       ICoreWebView2NavigationStartingEventArgs*) {
        if (auto held = weak.lock()) held->document.navigating();
        return S_OK;
      }).get(),
      &token);
  channel->frame->add_ContentLoading(
      handler<ICoreWebView2FrameContentLoadingEventHandler>([weak](ICoreWebView2Frame*,
                                                                   ICoreWebView2ContentLoadingEventArgs*) {
        if (auto held = weak.lock()) held->document.loading();
        return S_OK;
      }).get(),
      &token);
  frame->add_Destroyed(handler<ICoreWebView2FrameDestroyedEventHandler>([alive, weak](ICoreWebView2Frame*, IUnknown*) {
                         WebView2View* self = *alive;
                         if (auto held = weak.lock()) {
                           held->gone = true;
                           if (self) self->frames_.remove(held);
                         }
                         return S_OK;
                       }).get(),
                       &token);
  frames_.push_back(std::move(channel));
}

// What the relay posts (relay_webview2.js) is the page's own say, in the page's own world. The
// envelope is made from what the engine says of it (`envelope_from_engine`): the sending
// document's address (the message's Source) and which channel it came on. Whether the document's
// origin is opaque (a sandboxed document at the service's address) the engine does not say: only
// the relay's first word on a document that has come is taken, as the engine runs the relay
// before any script of the page; a document that has said nothing, or "null", is nobody's.
void WebView2View::on_top_message(ICoreWebView2WebMessageReceivedEventArgs* args) { on_message(args, nullptr); }

void WebView2View::on_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                              const std::shared_ptr<FrameChannel>& frame) {
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  const std::string source = take_string(raw);
  raw = nullptr;
  args->get_WebMessageAsJson(&raw);
  const std::wstring_view wide = raw ? std::wstring_view(raw) : std::wstring_view();
  // A call's text arrives as a JSON string, where one byte takes at most six.
  if (wide.size() > controller_->max_message_bytes() * 6 + 4096) {
    CoTaskMemFree(raw);
    console::warn("Refused a page message past the size limit from " + console::shown_address(source));
    return;
  }
  const nlohmann::json message = nlohmann::json::parse(take_string(raw), nullptr, false);
  if (!message.is_object()) return;
  const auto reported = message.find("origin");
  const bool says_opaque = reported != message.end() && *reported == "null";
  const auto call = message.find("call");
  const auto payload = message.find("payload");
  Document& document = frame ? frame->document : top_;
  if (message.value("started", false) == true) {
    // Said again, or (for the top one) by a document of another site than the one shown: the
    // page's, not the relay's.
    if (document.opaque) return;
    if (!frame && !same_origin(source, address())) return;
    document.opaque = says_opaque;
    controller_->on_page_message(envelope_from_engine(source, frame == nullptr, says_opaque, std::nullopt), nullptr);
  } else if (call != message.end() && call->is_number_integer() && payload != message.end() && payload->is_string()) {
    const bool opaque = says_opaque || document.opaque != false;
    controller_->on_page_message(envelope_from_engine(source, frame == nullptr, opaque, payload->get<std::string>()),
                                 std::make_unique<Reply>(alive_, frame, *call, document.count, source));
  }
  // Anything else is nothing the relay sends.
}

// The engine's download event names neither the asking frame nor its request's headers; the
// controller judges it by what it knows of the page's frames.
void WebView2View::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  args->get_DownloadOperation(operation.put());
  LPWSTR raw = nullptr;
  if (operation) operation->get_Uri(&raw);
  const std::string uri = take_string(raw);
  auto download = std::make_shared<WebView2Download>(args, operation.get());
  auto flow = controller_->on_download({.address = operation ? std::string_view(uri) : std::string_view()}, download);
  auto taken = flow.lock();
  if (!taken) return;
  raw = nullptr;
  args->get_ResultFilePath(&raw);
  const std::string name = narrow(std::filesystem::path(widen(take_string(raw))).filename().wstring());
  EventRegistrationToken token{};
  operation->add_StateChanged(
      handler<ICoreWebView2StateChangedEventHandler>([flow](ICoreWebView2DownloadOperation* done, IUnknown*) {
        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        done->get_State(&state);
        auto followed = flow.lock();
        if (!followed) return S_OK;
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
          followed->finished();
        } else if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
          // The engine writes beside the chosen file and keeps nothing of a failure.
          COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
          done->get_InterruptReason(&reason);
          followed->failed("", reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
        }
        return S_OK;
      }).get(),
      &token);
  operation->add_BytesReceivedChanged(
      handler<ICoreWebView2BytesReceivedChangedEventHandler>([flow](ICoreWebView2DownloadOperation* going, IUnknown*) {
        INT64 received = 0, total = 0;
        going->get_BytesReceived(&received);
        going->get_TotalBytesToReceive(&total);
        if (auto followed = flow.lock(); followed && total > 0)
          followed->progress(static_cast<double>(received) / static_cast<double>(total));
        return S_OK;
      }).get(),
      &token);
  // The engine holds the download until the user has said where.
  download->defer();
  taken->choose_place(name);
}

// The engine asks the host about keys before the page has them (unlike WebKit, which asks after)
// and waits for the answer: the view decides at once and leaves the work to the loop. Only the
// window's keys and the menu bar's (its accelerators, Alt and F10) are taken; the editing keys and
// the rest go on to the page.
void WebView2View::on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  args->get_KeyEventKind(&kind);
  UINT key = 0;
  args->get_VirtualKey(&key);
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  args->get_PhysicalKeyStatus(&status);
  const bool ctrl = pressed(VK_CONTROL), shift = pressed(VK_SHIFT), alt = pressed(VK_MENU);
  const bool other = pressed(VK_LWIN) || pressed(VK_RWIN);
  const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  // Alt pressed and let go with no other key between, or F10: the menu bar, as in any window that
  // has one (Windows' own WM_SYSCOMMAND, from the window's queue).
  if (key == VK_MENU && down && !status.WasKeyDown) alt_with_other_ = false;
  if (key != VK_MENU && down) alt_with_other_ = true;
  const bool alt_alone = key == VK_MENU && !down && !alt_with_other_ && !ctrl && !shift;
  const bool f10 = key == VK_F10 && down && !ctrl && !alt && !shift;
  if ((alt_alone || f10) && GetMenu(window_)) {
    args->put_Handled(TRUE);
    if (!status.WasKeyDown) PostMessageW(window_, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return;
  }
  if (!down) return;
  if (is_editing_key(key, ctrl, shift, alt) || other) return;
  const bool repeated = status.WasKeyDown != FALSE;
  // A developer build's developer tools, whose own keys are the browser's, off.
  if (setup_.developer_tools && ((key == VK_F12 && !ctrl && !shift && !alt) || (key == 'I' && ctrl && shift && !alt))) {
    args->put_Handled(TRUE);
    if (!repeated) post([](WebView2View& view) { (void)view.toggle_devtools(); });
    return;
  }
  const KeyStroke stroke{.key = window_key_of(key), .ctrl = ctrl, .shift = shift, .alt = alt, .other_modifier = other};
  const KeyAction action = controller_->key_action(stroke);
  if (action == KeyAction::full_screen && !setup_.builtin) return;  // no areas to keep the window's place
  if (action == KeyAction::find && !finds()) return;                // no find of the engine's: the page's key
  if (action != KeyAction::none) {
    args->put_Handled(TRUE);
    // Held down, every other key would come again and again; zoom steps on.
    const bool once = action != KeyAction::zoom_in && action != KeyAction::zoom_out;
    if (!(repeated && once))
      post([stroke](WebView2View& view) {
        if (view.controller_) view.controller_->on_key(stroke);
      });
    return;
  }
  // The menu bar's accelerators, which the window's own message loop never sees while the engine
  // has the keyboard: the item is chosen as Windows would choose it, from the loop.
  if (const auto command = accelerator_command(accelerators(), key, ctrl, shift, alt)) {
    args->put_Handled(TRUE);
    if (!repeated) PostMessageW(window_, WM_COMMAND, MAKEWPARAM(*command, 1), 0);
  }
}

// Only what the right click's place can be edited with; nothing at all where that is nothing.
void WebView2View::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return;
  keep_editing_items(items.get(), setup_.developer_tools);
  UINT32 count = 0;
  items->get_Count(&count);
  if (count == 0) args->put_Handled(TRUE);
}

HACCEL WebView2View::accelerators() const { return setup_.accelerators ? setup_.accelerators() : nullptr; }

void WebView2View::post(std::function<void(WebView2View&)> work) {
  if (!setup_.loop) return;
  setup_.loop->post([alive = alive_, work = std::move(work)] {
    if (WebView2View* self = *alive) work(*self);
  });
}

bool is_editing_key(UINT virtual_key, bool ctrl, bool shift, bool alt) {
  if (alt) return false;
  switch (virtual_key) {
    case 'X':
    case 'C':
    case 'V':
    case 'Z':
    case 'Y': return ctrl;
    case 'A': return ctrl && !shift;        // Ctrl+Shift+A is the About window's
    case VK_INSERT: return ctrl != shift;   // Ctrl+Insert copies, Shift+Insert pastes
    case VK_DELETE: return shift && !ctrl;  // Shift+Delete cuts
    default: return false;
  }
}

std::optional<WORD> accelerator_command(HACCEL table, UINT virtual_key, bool ctrl, bool shift, bool alt) {
  if (!table) return std::nullopt;
  std::vector<ACCEL> entries(static_cast<std::size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
  if (entries.empty()) return std::nullopt;
  CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
  const BYTE held = static_cast<BYTE>((ctrl ? FCONTROL : 0) | (shift ? FSHIFT : 0) | (alt ? FALT : 0));
  for (const ACCEL& entry : entries) {
    if ((entry.fVirt & FVIRTKEY) && entry.key == virtual_key && (entry.fVirt & (FCONTROL | FSHIFT | FALT)) == held)
      return entry.cmd;
  }
  return std::nullopt;
}

double rasterization_scale(UINT dpi, DWORD text_percent) {
  const DWORD percent = std::clamp<DWORD>(text_percent, 100, 225);
  return (dpi ? dpi : 96) / 96.0 * percent / 100.0;
}

DWORD text_scale_percent() {
  DWORD percent = 100, size = sizeof percent;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
                   nullptr, &percent, &size) != ERROR_SUCCESS)
    return 100;
  return percent;
}

WindowKey window_key_of(UINT virtual_key) {
  switch (virtual_key) {
    case VK_OEM_PLUS:
    case VK_ADD: return WindowKey::plus;
    case VK_OEM_MINUS:
    case VK_SUBTRACT: return WindowKey::minus;
    case '0':
    case VK_NUMPAD0: return WindowKey::zero;
    case VK_F5: return WindowKey::f5;
    case 'R': return WindowKey::r;
    case 'P': return WindowKey::p;
    case VK_F11: return WindowKey::f11;
    case 'F': return WindowKey::f;
    case 'W': return WindowKey::w;
    case 'Q': return WindowKey::q;
    case 'A': return WindowKey::a;
    default: return WindowKey::other;
  }
}

// ---- the window ----

void WebView2View::fit_to_window() {
  if (!engine_controller_) return;
  RECT client{};
  GetClientRect(window_, &client);
  engine_controller_->put_Bounds(client);
}

void WebView2View::window_moved() {
  if (engine_controller_) engine_controller_->NotifyParentWindowPositionChanged();
}

// The engine follows neither the monitor's scale (it is told not to) nor the text size by itself.
void WebView2View::scale_changed() {
  if (auto scaled = engine_controller_.as<ICoreWebView2Controller3>())
    scaled->put_RasterizationScale(rasterization_scale(GetDpiForWindow(window_), text_scale_percent()));
}

void WebView2View::focus() {
  if (engine_controller_) engine_controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

RECT WebView2View::bounds() const {
  RECT place{};
  if (engine_controller_) engine_controller_->get_Bounds(&place);
  return place;
}

// ---- the engine's calls ----

void WebView2View::navigate(const std::string& address) {
  if (webview_) webview_->Navigate(widen(address).c_str());
}

// A document of no site, which the engine lists as about:blank; the controller keeps the address
// it stands for.
void WebView2View::show_page(const std::string& html, const std::string&) {
  if (webview_) webview_->NavigateToString(widen(html).c_str());
}

// The services' scripts (the sign-in override, a notification's click) run in the page's own
// world: only in a top document of the service's as the engine shows it now, and not one its
// relay said is opaque.
void WebView2View::evaluate(std::string_view script) {
  if (controller_ && top_.opaque != true && same_origin(address(), controller_->own_origin())) execute(script);
}

void WebView2View::execute(std::string_view script) {
  // Nothing waits for the result; the handler is there because the engine expects one.
  if (webview_)
    webview_->ExecuteScript(
        widen(script).c_str(),
        handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; }).get());
}

std::string WebView2View::address() const {
  if (!webview_) return "";
  LPWSTR raw = nullptr;
  webview_->get_Source(&raw);
  return take_string(raw);
}

// The deliveries reach the top document as a message's data, never as a script of their own:
// the relay hands them to the page's event script. They are the service's, for a document of
// the service's as the engine shows it now and as its relay vouched for it.
void WebView2View::deliver_events(std::string_view deliveries) {
  if (!webview_ || !controller_ || top_.opaque != false || !same_origin(address(), controller_->own_origin())) return;
  const std::string message = "{\"events\":" + std::string(deliveries) + "}";
  webview_->PostWebMessageAsJson(widen(message).c_str());
}

void WebView2View::reload() {
  if (webview_) webview_->Reload();
}

double WebView2View::zoom() const {
  double factor = 1.0;
  if (engine_controller_) engine_controller_->get_ZoomFactor(&factor);
  return factor;
}

void WebView2View::set_zoom(double level) {
  if (engine_controller_) engine_controller_->put_ZoomFactor(level);
}

// The engine's print dialog, where the runtime has its call (ICoreWebView2_16, runtime 108 and
// later); an older one's is the page's own print(), the engine's print key being off.
bool WebView2View::print() {
  if (!webview_) return false;
  if (auto printing = webview_.as<ICoreWebView2_16>())
    return SUCCEEDED(printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER));
  evaluate("window.print()");
  return true;
}

// The engine's own find bar, opened empty for the user's words (ICoreWebView2_28 and the
// environment's find options, runtime 1.0.3405 and later); without them the key is the page's.
bool WebView2View::find() {
  if (!finds()) return false;
  auto finding = webview_.as<ICoreWebView2_28>();
  auto options_of = environment_.as<ICoreWebView2Environment15>();
  ComPtr<ICoreWebView2Find> find;
  ComPtr<ICoreWebView2FindOptions> options;
  if (!finding || !options_of || FAILED(finding->get_Find(find.put())) || !find ||
      FAILED(options_of->CreateFindOptions(options.put())) || !options)
    return false;
  options->put_FindTerm(L"");
  options->put_SuppressDefaultFindDialog(FALSE);
  options->put_ShouldHighlightAllMatches(TRUE);
  return SUCCEEDED(
      find->Start(options.get(), handler<ICoreWebView2FindStartCompletedHandler>([](HRESULT) { return S_OK; }).get()));
}

bool WebView2View::finds() const {
  return webview_.as<ICoreWebView2_28>() && environment_.as<ICoreWebView2Environment15>();
}

// The engine opens its developer tools in a window of its own and has no call to close them;
// asked again, it brings them forward. A shipped build has none.
Expected<bool> WebView2View::toggle_devtools() {
  if (!setup_.developer_tools) return fail("the developer tools are only in a developer build");
  if (!webview_) return fail("the web view is not ready");
  const HRESULT hr = webview_->OpenDevToolsWindow();
  if (FAILED(hr)) return fail("the developer tools could not be opened: " + hresult_text(hr));
  return true;
}

// The menus' editing items act as their keys do: the key reaches the page as the user's, with its
// editing command, so paste works where the page's own document.execCommand may not.
void WebView2View::edit(EditCommand command) {
  if (!webview_) return;
  struct Key {
    const char* command;
    char letter;
    int modifiers;  // the protocol's: 2 Ctrl, 8 Shift
  } key{"copy", 'C', 2};
  switch (command) {
    case EditCommand::copy: break;
    case EditCommand::cut: key = {"cut", 'X', 2}; break;
    case EditCommand::paste: key = {"paste", 'V', 2}; break;
    case EditCommand::select_all: key = {"selectAll", 'A', 2}; break;
    case EditCommand::undo: key = {"undo", 'Z', 2}; break;
    case EditCommand::redo: key = {"redo", 'Z', 2 | 8}; break;
  }
  const std::string lower(1, static_cast<char>(key.letter - 'A' + 'a'));
  nlohmann::json event{{"type", "rawKeyDown"},
                       {"modifiers", key.modifiers},
                       {"windowsVirtualKeyCode", static_cast<int>(key.letter)},
                       {"code", std::string("Key") + key.letter},
                       {"key", lower},
                       {"commands", {key.command}}};
  auto done = [] {
    return handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
  };
  webview_->CallDevToolsProtocolMethod(L"Input.dispatchKeyEvent", widen(event.dump()).c_str(), done().get());
  event["type"] = "keyUp";
  event.erase("commands");
  webview_->CallDevToolsProtocolMethod(L"Input.dispatchKeyEvent", widen(event.dump()).c_str(), done().get());
}

void WebView2View::edit(builtin::Predefined command) {
  if (auto editing = builtin::edit_command_of(command)) edit(*editing);
}

WebView& WebView2View::shell_view() { return *controller_; }

}  // namespace velnor::shell::win32
