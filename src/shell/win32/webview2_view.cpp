// The WebView2 view of a window: the engine's events handed to the portable shell's rules, in the
// same neutral values the GTK backend hands them, and their answers carried out with the engine's
// calls. Every handler runs on the event loop's thread, the engine's apartment.
#include "shell/win32/webview2_view.hpp"

#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "console/startup_trace.hpp"
#include "shell/download_judge.hpp"
#include "shell/envelope.hpp"
#include "shell/file_name.hpp"
#include "shell/own_page.hpp"
#include "shell/permission_rule.hpp"
#include "shell/zoom.hpp"

namespace velnor::embedded {
extern const std::string_view WEBVIEW2_RELAY_SCRIPT;
extern const std::string_view IPC_SCRIPT;
extern const std::string_view UNREACHABLE_PAGE;
extern const std::string_view PAGE_STOPPED_PAGE;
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

std::string origin_of(std::string_view address) {
  auto parsed = url::Url::parse(address);
  return parsed ? std::string(parsed->origin()) : std::string();
}

// WebView2 has no script world of the program's own beside the page's: a script added on
// document creation runs in the page's world, in the top document and in every frame. The
// services' scripts serve the top document alone, so they stand behind a test no page can
// change: `window.top` cannot be redefined.
std::string top_document_only(std::string_view script) {
  return "if (window === window.top) {\n" + std::string(script) + "\n}";
}

// Plain words for why a page could not be loaded, from what the engine says of it.
std::string reason_for(COREWEBVIEW2_WEB_ERROR_STATUS status, const std::string& host) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return "The secure connection to " + host +
             " could not be verified, so Velnor did not open it. This can happen on a network that "
             "intercepts connections, or when the computer's date is wrong.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return "The name " + host +
             " could not be found. The computer may be offline, or its name service is not answering.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return host + " refused the connection. The service may be down for a moment.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return host + " did not answer in time.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return "This computer is not connected to a network that reaches " + host + ".";
    default: return "Loading " + host + " failed (WebView2 error " + std::to_string(static_cast<int>(status)) + ").";
  }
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

}  // namespace

WebView2View::WebView2View(HWND window, std::string label, const ViewContext& context)
    : window_(window),
      label_(std::move(label)),
      context_(context),
      home_(context.config->frontend_location),
      home_origin_(origin_of(home_)),
      page_frames_(home_origin_),
      alive_(std::make_shared<WebView2View*>(this)) {
  const config::WindowConfig& conf = context.config->window;
  // "index.html" stands for the frontend location itself: the window opens the root.
  start_address_ = home_;
  if (conf.page != "index.html") start_address_ += std::string(conf.page);
}

WebView2View::~WebView2View() {
  *alive_ = nullptr;
  KillTimer(window_, RETRY_TIMER);
  if (controller_) controller_->Close();
}

// Each handler reaches the view through this: the engine may call one after the view is gone.
#define VIEW_OR_RETURN(alive)    \
  WebView2View* self = *(alive); \
  if (!self) return S_OK

Expected<void, ViewFailure> WebView2View::start() {
  if (!context_.create_environment)
    return Unexpected<ViewFailure>{failure(E_NOTIMPL, "no WebView2 environment can be made")};
  auto alive = alive_;
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        VIEW_OR_RETURN(alive);
        return self->on_environment(result, environment);
      });
  const HRESULT hr = context_.create_environment(context_.user_data_folder, done.get());
  if (FAILED(hr)) return Unexpected<ViewFailure>{failure(hr, "the WebView2 environment could not be created")};
  return {};
}

HRESULT WebView2View::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    if (context_.on_failed) context_.on_failed(failure(result, "the WebView2 environment could not be created"));
    return S_OK;
  }
  startup_trace::mark("web context created");
  environment_ = ComPtr<ICoreWebView2Environment>(environment);
  auto alive = alive_;
  const HRESULT hr = environment_->CreateCoreWebView2Controller(
      window_, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                   [alive](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                     VIEW_OR_RETURN(alive);
                     return self->on_controller(result, controller);
                   })
                   .get());
  if (FAILED(hr) && context_.on_failed) context_.on_failed(failure(hr, "the WebView2 view could not be created"));
  return S_OK;
}

HRESULT WebView2View::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2> webview;
  if (SUCCEEDED(result) && controller) controller->get_CoreWebView2(webview.put());
  if (!webview) {
    if (context_.on_failed) context_.on_failed(failure(result, "the WebView2 view could not be created"));
    return S_OK;
  }
  startup_trace::mark("web view created");
  controller_ = ComPtr<ICoreWebView2Controller>(controller);
  webview_ = std::move(webview);
  configure();
  fit_to_window();
  controller_->put_IsVisible(TRUE);
  add_scripts();
  return S_OK;
}

void WebView2View::configure() {
  const config::WindowConfig& conf = context_.config->window;
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(conf.javascript ? TRUE : FALSE);
    settings->put_IsWebMessageEnabled(TRUE);  // the relay's one channel to the host
    settings->put_AreHostObjectsAllowed(FALSE);
    // The zoom keys are this program's (Ctrl+plus and Ctrl+minus step through ZOOM_STEPS, when
    // the window's configuration has them); the engine's own would zoom by other steps, and
    // with the wheel too.
    settings->put_IsZoomControlEnabled(FALSE);
    // A page that cannot be reached shows the program's own page, which tries again by itself.
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }

  auto alive = alive_;
  EventRegistrationToken token{};
  webview_->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>([alive](ICoreWebView2*,
                                                                   ICoreWebView2NavigationStartingEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_navigation_starting(args, true);
        return S_OK;
      }).get(),
      &token);
  webview_->add_FrameNavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>([alive](ICoreWebView2*,
                                                                   ICoreWebView2NavigationStartingEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_navigation_starting(args, false);
        return S_OK;
      }).get(),
      &token);
  webview_->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler>([alive](ICoreWebView2*,
                                                               ICoreWebView2ContentLoadingEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_content_loading(args);
        return S_OK;
      }).get(),
      &token);
  webview_->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler>([alive](ICoreWebView2*,
                                                                    ICoreWebView2NavigationCompletedEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_navigation_completed(args);
        return S_OK;
      }).get(),
      &token);
  webview_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>([alive](ICoreWebView2*,
                                                                   ICoreWebView2NewWindowRequestedEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_new_window(args);
        return S_OK;
      }).get(),
      &token);
  webview_->add_PermissionRequested(
      handler<ICoreWebView2PermissionRequestedEventHandler>([alive](ICoreWebView2*,
                                                                    ICoreWebView2PermissionRequestedEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_permission(args);
        return S_OK;
      }).get(),
      &token);
  webview_->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>([alive](ICoreWebView2*,
                                                              ICoreWebView2ProcessFailedEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_process_failed(args);
        return S_OK;
      }).get(),
      &token);
  webview_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>([alive](ICoreWebView2*,
                                                                   ICoreWebView2WebMessageReceivedEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_message(args, nullptr);
        return S_OK;
      }).get(),
      &token);
  if (auto webview4 = webview_.as<ICoreWebView2_4>()) {
    webview4->add_FrameCreated(
        handler<ICoreWebView2FrameCreatedEventHandler>([alive](ICoreWebView2*,
                                                               ICoreWebView2FrameCreatedEventArgs* args) {
          VIEW_OR_RETURN(alive);
          self->on_frame_created(args);
          return S_OK;
        }).get(),
        &token);
    webview4->add_DownloadStarting(
        handler<ICoreWebView2DownloadStartingEventHandler>([alive](ICoreWebView2*,
                                                                   ICoreWebView2DownloadStartingEventArgs* args) {
          VIEW_OR_RETURN(alive);
          self->on_download(args);
          return S_OK;
        }).get(),
        &token);
  } else {
    // Without them no frame can call the host, and no download is judged: the engine's own
    // download shelf would save anything. A runtime this old is refused outright.
    console::warn("This WebView2 Runtime is too old for frames and downloads; downloads are refused");
  }
  controller_->add_AcceleratorKeyPressed(
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler>([alive](
                                                                  ICoreWebView2Controller*,
                                                                  ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        VIEW_OR_RETURN(alive);
        self->on_key(args);
        return S_OK;
      }).get(),
      &token);
}

// The page is asked for once every script is in place: a document made before would have no
// call primitive.
void WebView2View::add_scripts() {
  std::vector<std::string> scripts{std::string(embedded::WEBVIEW2_RELAY_SCRIPT), std::string(embedded::IPC_SCRIPT)};
  if (!context_.bridge->page_script().empty()) scripts.push_back(top_document_only(context_.bridge->page_script()));
  scripts_pending_ = static_cast<int>(scripts.size());
  auto alive = alive_;
  for (const std::string& script : scripts) {
    const HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([alive](HRESULT result,
                                                                                          LPCWSTR) -> HRESULT {
          VIEW_OR_RETURN(alive);
          if (FAILED(result)) console::warn("A page script could not be added: " + hresult_text(result));
          if (--self->scripts_pending_ == 0) self->start_page();
          return S_OK;
        }).get());
    if (FAILED(hr)) {
      console::warn("A page script could not be added: " + hresult_text(hr));
      if (--scripts_pending_ == 0) start_page();
    }
  }
}

void WebView2View::start_page() {
  if (start_address_.empty()) return;
  const std::string start = std::exchange(start_address_, std::string());
  if (std::exchange(stopped_after_restart_, false)) {
    show_own_page(embedded::PAGE_STOPPED_PAGE, start, "The page's web process crashed.");
    return;
  }
  navigate_as_program(start);
  startup_trace::mark("first load requested");
}

// ---- what the shell's rules decide ----

void WebView2View::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top) {
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  UINT64 id = 0;
  args->get_NavigationId(&id);
  auto target = url::Url::parse(uri);
  // The program's own page, shown with NavigateToString: a document of no site, not a navigation
  // the page asked for.
  if (top && own_page_expected_ && target && (target->scheme() == "about" || target->scheme() == "data")) {
    own_page_expected_ = false;
    own_page_navigation_ = id;
    return;
  }
  if (!target) {
    console::warn("Refused an address that is not a valid URL: " + console::shown_address(uri));
    args->put_Cancel(TRUE);
    return;
  }
  BOOL user = FALSE, redirected = FALSE;
  args->get_IsUserInitiated(&user);
  args->get_IsRedirected(&redirected);
  // The engine does not say a link from a form; what the user started and no redirect made is
  // taken as the link it most often is.
  const NavigationCause cause = user && !redirected ? NavigationCause::link : NavigationCause::other;
  Navigation navigation{*target, cause, user != FALSE, redirected != FALSE, top};
  // The engine keeps one navigation id across a redirect chain: the address it left is the one
  // this id last went to.
  if (top && redirected)
    if (auto left = top_navigations_.find(id); left != top_navigations_.end())
      navigation.redirected_from = url::Url::parse(left->second);
  if (top && !redirected && !program_navigation_.empty() && url::Url::parse(program_navigation_) == *target) {
    navigation.by_program = true;
    program_navigation_.clear();
  }
  switch (context_.policy->decide(*this, navigation, address())) {
    case NavigationAction::proceed:
      if (top) top_navigations_[id] = std::string(target->href());
      if (!top) page_frames_.started(std::string(target->origin()), false);
      return;
    case NavigationAction::download:
      // The engine cannot turn a navigation into a download; an export's link carries the
      // download attribute, which starts one without navigating (DownloadStarting).
      console::info("Refused to show an export in the window: " + shown_download_address(*target));
      args->put_Cancel(TRUE);
      return;
    case NavigationAction::cancel_and_open_outside:
      args->put_Cancel(TRUE);
      open_externally(navigation.target);
      return;
    case NavigationAction::cancel: args->put_Cancel(TRUE); return;
  }
}

void WebView2View::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  ++document_;
  // A new top document: nothing is known of its frames until they start, and the event
  // listeners of the one before are gone.
  page_frames_.committed();
  if (context_.builtin) context_.builtin->events.forget_webview(label_);
  if (own_page_navigation_ && *own_page_navigation_ == id) {
    own_page_navigation_.reset();
  } else {
    // A real page answered: whatever failed before is over.
    own_page_address_.clear();
    failed_address_.clear();
    KillTimer(window_, RETRY_TIMER);
    backoff_.reset();
  }
  static bool traced = false;
  if (!std::exchange(traced, true)) startup_trace::mark("first load committed");
  auto page = url::Url::parse(address());
  if (!page) return;
  const PageLoadEvent load{*page, LoadPhase::started};
  for (const Extension& ext : *context_.extensions)
    if (ext.on_page_load) ext.on_page_load(*this, load);
}

void WebView2View::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  args->get_NavigationId(&id);
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  std::string target;
  if (auto it = top_navigations_.find(id); it != top_navigations_.end()) {
    target = std::move(it->second);
    top_navigations_.erase(it);
  }
  if (success) {
    static bool traced = false;
    if (!std::exchange(traced, true)) startup_trace::mark("first load finished");
    auto page = url::Url::parse(address());
    if (!page) return;
    const PageLoadEvent load{*page, LoadPhase::finished};
    for (const Extension& ext : *context_.extensions)
      if (ext.on_page_load) ext.on_page_load(*this, load);
    return;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  // Loads the user or the program left, refused ones and downloads are no outage.
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED || target.empty()) return;
  auto address = url::Url::parse(target);
  if (!address || (address->scheme() != "https" && address->scheme() != "http")) return;
  failed_address_ = std::string(address->href());
  const auto pause = backoff_.next_pause();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
  console::info("Cannot reach " + console::shown_address(failed_address_) + " (WebView2 error " +
                std::to_string(static_cast<int>(status)) + "); trying again in " + std::to_string(seconds) + " s");
  show_own_page(embedded::UNREACHABLE_PAGE, failed_address_, reason_for(status, std::string(address->hostname())));
  SetTimer(window_, RETRY_TIMER, static_cast<UINT>(seconds * 1000), nullptr);
}

void WebView2View::on_timer(UINT_PTR id) {
  if (id != RETRY_TIMER) return;
  KillTimer(window_, RETRY_TIMER);
  if (!failed_address_.empty() && webview_) navigate_as_program(failed_address_);
}

// A page asks for a new window (window.open, a "_blank" link the services did not take). It never
// opens inside this program: the request is always handled, with no window given.
void WebView2View::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string uri = take_string(raw);
  auto target = url::Url::parse(uri);
  if (!target) {
    console::warn("Refused an address that is not a valid URL: " + console::shown_address(uri));
    return;
  }
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  const NewWindowRequest request{std::move(*target), user != FALSE, since_user_input()};
  if (context_.policy->opens_outside(*this, request)) open_externally(request.target);
}

// The engine's input reaches its own windows, not this program's; the time since the session's
// last input while this window is in front stands for the time since the user's last input here.
std::chrono::steady_clock::duration WebView2View::since_user_input() const {
  const HWND front = GetForegroundWindow();
  if (!front || (front != window_ && GetAncestor(front, GA_ROOT) != window_))
    return std::chrono::steady_clock::duration::max();
  LASTINPUTINFO last{};
  last.cbSize = sizeof last;
  if (!GetLastInputInfo(&last)) return std::chrono::steady_clock::duration::max();
  return std::chrono::milliseconds(GetTickCount() - last.dwTime);
}

void WebView2View::open_externally(const url::Url& target) {
  const std::string href(target.href());
  if (!context_.desktop) {
    console::warn("Nothing opens addresses outside the program; dropped " + console::shown_address(href));
    return;
  }
  if (auto opened = context_.desktop->open_uri(href); !opened)
    console::warn("Could not open " + console::shown_address(href) + ": " + opened.error());
}

// The page never prompts the user for a permission: the engine's requests go to the shell's rule
// (shell/permission_rule.hpp), which here also weighs the asking frame the engine names.
void WebView2View::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string asker = take_string(raw);
  const std::string shown = address();
  auto judged = judge_permission({kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, shown, asker}, home_origin_,
                                 &page_frames_);
  if (judged) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return;
  }
  console::info(std::string("Refused a permission request (") + permission_name(kind) + ") from " +
                console::shown_address(asker.empty() ? shown : asker) +
                (judged.error().empty() ? "" : ": " + judged.error()));
  args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// A window left open for days meets crashes: the page is loaded again, at most three times a
// minute (ReloadLimiter), then the page-stopped page lets the user decide.
void WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  const std::string shown = own_page_address_.empty() ? address() : own_page_address_;
  const std::string target = origin_of(shown) == home_origin_ && !home_origin_.empty() ? shown : home_;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      // The engine says so only once the page has not answered for a while; the question is
      // asked from the loop, not inside the engine's event.
      console::info("The page has not answered for a while; asking to wait or reload");
      auto alive = alive_;
      auto ask = [alive] {
        WebView2View* self = *alive;
        if (self && self->context_.ask_reload_hung && self->context_.ask_reload_hung(self->window_)) self->reload();
      };
      if (!context_.post || !context_.post(ask)) ask();
      return;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
      if (reloads_.allow(Clock::now())) {
        console::info("The page's web process crashed; loading " + console::shown_address(target) + " again");
        if (browser)
          recreate(target, false);
        else
          navigate_as_program(target);
        return;
      }
      console::info("The page's web process crashed again; showing the page-stopped page for " +
                    console::shown_address(target));
      if (browser) {
        // Nothing is left to show a page in: the view comes back with the page-stopped page.
        recreate(target, true);
        return;
      }
      show_own_page(embedded::PAGE_STOPPED_PAGE, target, "The page's web process crashed.");
      return;
    }
    default:
      // A frame's, the GPU's or a helper's process: the engine starts another by itself.
      console::info("A WebView2 helper process ended (kind " + std::to_string(static_cast<int>(kind)) +
                    "); the engine starts it again");
      return;
  }
}

// When the browser process ends, the view goes with it (the engine's documented behaviour): a new
// environment and view are made, and load `target` once they exist.
void WebView2View::recreate(const std::string& target, bool stopped) {
  frames_.clear();
  if (controller_) controller_->Close();
  controller_.reset();
  webview_.reset();
  environment_.reset();
  start_address_ = target;
  stopped_after_restart_ = stopped;
  if (auto started = start(); !started && context_.on_failed) context_.on_failed(started.error());
}

void WebView2View::show_own_page(std::string_view page, const std::string& address, const std::string& why) {
  own_page_expected_ = true;
  own_page_address_ = address;
  const std::string html = fill_page(page, {{"why", why}, {"address", address}});
  webview_->NavigateToString(widen(html).c_str());
}

void WebView2View::reload() {
  if (!webview_) return;
  if (!own_page_address_.empty())
    navigate_as_program(own_page_address_);
  else
    webview_->Reload();
}

// ---- page calls ----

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
  frame->add_Destroyed(handler<ICoreWebView2FrameDestroyedEventHandler>([alive, weak](ICoreWebView2Frame*, IUnknown*) {
                         VIEW_OR_RETURN(alive);
                         if (auto held = weak.lock()) {
                           held->gone = true;
                           self->frames_.remove(held);
                         }
                         return S_OK;
                       }).get(),
                       &token);
  frames_.push_back(std::move(channel));
}

// What the relay posts (relay_webview2.js) is the page's own say, in the page's own world. Only
// two things are taken from the engine: the sending document's address (the message's Source)
// and whether it is the top document (which channel it came on). The one thing taken from the
// message about itself is an origin of "null", which can only lower what the frame may do.
void WebView2View::on_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                              const std::shared_ptr<FrameChannel>& frame) {
  LPWSTR raw = nullptr;
  args->get_Source(&raw);
  const std::string source = take_string(raw);
  raw = nullptr;
  args->get_WebMessageAsJson(&raw);
  std::wstring_view wide = raw ? std::wstring_view(raw) : std::wstring_view();
  const std::size_t max_bytes = context_.bridge->limits().max_bytes;
  // A call's text arrives as a JSON string, where one byte takes at most six.
  if (wide.size() > max_bytes * 6 + 4096) {
    CoTaskMemFree(raw);
    console::warn("Refused a page message past the size limit from " + console::shown_address(source));
    return;
  }
  const std::string text = take_string(raw);
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  const bool top = frame == nullptr;
  const auto reported = message.find("origin");
  const bool says_opaque = reported != message.end() && *reported == "null";
  auto page = url::Url::parse(source);
  const std::string origin = says_opaque || !page ? "null" : std::string(page->origin());

  nlohmann::json envelope{{"url", source}, {"origin", origin}, {"top", top}};
  const auto call = message.find("call");
  if (message.value("started", false) == true) {
    envelope["started"] = true;
  } else if (call != message.end() && call->is_number_integer() && message.contains("payload") &&
             message["payload"].is_string()) {
    envelope["payload"] = message["payload"];
  } else {
    return;  // nothing the relay sends
  }
  const std::string envelope_text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto read = read_envelope(envelope_text, max_bytes);
  const ReplyTo reply_to{frame, document_};
  if (!read) {
    if (call != message.end()) send_reply(reply_to, *call, fail(read.error()));
    return;
  }
  if (const auto* report = std::get_if<FrameReport>(&*read)) {
    page_frames_.started(report->origin, report->top_frame);
    return;
  }
  const auto& envelope_call = std::get<CallEnvelope>(*read);
  // Each window carries one web view, under the window's label.
  const Caller caller{label_,
                      label_,
                      envelope_call.page,
                      envelope_call.opaque_origin,
                      envelope_call.top_frame,
                      page_frames_.top_origin()};
  Answer answer = context_.bridge->handle(envelope_call.payload, caller);
  if (answer.ready()) {
    send_reply(reply_to, *call, answer.result());
    return;
  }
  if (!context_.workers) {
    send_reply(reply_to, *call, std::move(answer).settle());
    return;
  }
  auto alive = alive_;
  context_.workers->run([work = std::move(answer.later().work), alive, reply_to, id = *call]() -> WorkerPool::Task {
    return [step = work(), alive, reply_to, id] {
      if (WebView2View* self = *alive) self->send_reply(reply_to, id, step());
    };
  });
}

// The answer goes back on the channel the call came on, to the document that made it: an
// answer for a document the view has left behind is dropped, as its page is gone.
void WebView2View::send_reply(const ReplyTo& to, const nlohmann::json& call, const CommandResult& result) {
  if (!webview_) return;
  nlohmann::json reply{{"call", call}, {"ok", static_cast<bool>(result)}};
  reply["value"] = result ? result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : result.error();
  const std::wstring text = widen(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (to.frame) {
    if (!to.frame->gone) to.frame->frame->PostWebMessageAsJson(text.c_str());
    return;
  }
  if (to.document != document_) return;
  webview_->PostWebMessageAsJson(text.c_str());
}

// ---- downloads ----

// Judged by the frame that asked, from what the engine says of it (`judge_download`). The
// engine's download event names neither the asking frame nor its request's headers, so the
// Referer an http(s) download is judged by is the page's own address, and only while every frame
// of the page is the service's: then whichever frame asked is.
void WebView2View::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  args->get_DownloadOperation(operation.put());
  LPWSTR raw = nullptr;
  if (operation) operation->get_Uri(&raw);
  const std::string uri = take_string(raw);
  auto target = url::Url::parse(uri);
  if (!target || !operation) {
    std::string shown = uri.size() > 120 ? uri.substr(0, 120) + "…" : uri;
    console::info("Refused a download of an address that is not a valid URL: " + shown);
    args->put_Cancel(TRUE);
    return;
  }
  const std::string shown = address();
  const bool all_own = static_cast<bool>(page_frames_.only_own());
  std::optional<std::string_view> referer;
  if (all_own) referer = shown;
  auto judged = judge_download(DownloadRequest{*target, referer, std::nullopt}, home_origin_, &page_frames_);
  if (!judged) {
    console::info("Refused a download " + judged.error() + ": " + shown_download_address(*target));
    args->put_Cancel(TRUE);
    return;
  }
  raw = nullptr;
  args->get_ResultFilePath(&raw);
  const std::string engine_path = take_string(raw);
  const std::string name = sanitize_file_name(narrow(std::filesystem::path(widen(engine_path)).filename().wstring()));

  // The dialog is shown from the loop, not inside the engine's event; the deferral holds the
  // download until the user has answered.
  ComPtr<ICoreWebView2Deferral> deferral;
  args->GetDeferral(deferral.put());
  ComPtr<ICoreWebView2DownloadStartingEventArgs> held(args);
  auto alive = alive_;
  auto ask = [alive, held, deferral, operation, name] {
    WebView2View* self = *alive;
    std::optional<std::wstring> path;
    if (self && self->context_.ask_save_path) path = self->context_.ask_save_path(self->window_, widen(name));
    if (!path) {
      console::info("A download was cancelled");
      held->put_Cancel(TRUE);
    } else {
      held->put_ResultFilePath(path->c_str());
      held->put_Handled(TRUE);  // the program's, not the engine's download shelf
      const std::string chosen = narrow(*path);
      const std::shared_ptr<desktop::Desktop> desktop = self->context_.desktop;
      EventRegistrationToken token{};
      operation->add_StateChanged(
          handler<ICoreWebView2StateChangedEventHandler>([chosen, desktop](ICoreWebView2DownloadOperation* done,
                                                                           IUnknown*) {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            done->get_State(&state);
            if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
              console::info("Saved a download to " + chosen);
              if (desktop) {
                const std::filesystem::path file(widen(chosen));
                desktop::DesktopNotification notice{
                    .title = "Download finished",
                    .body = narrow(file.filename().wstring()) + " is in " + narrow(file.parent_path().wstring()) + ".",
                    .icon = "document-save",
                    .click_label = "Show in folder"};
                notice.on_click = [weak = std::weak_ptr<desktop::Desktop>(desktop), chosen] {
                  if (auto shown = weak.lock()) (void)shown->reveal_paths({chosen});
                };
                if (auto sent = desktop->notify(notice); !sent)
                  console::warn("Could not show the download notification: " + sent.error());
              }
            } else if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
              // The engine writes beside the chosen file and keeps nothing of a failure.
              console::info("A download failed; nothing was written to " + chosen);
            }
            return S_OK;
          }).get(),
          &token);
    }
    if (deferral) deferral->Complete();
  };
  if (!deferral || !context_.post || !context_.post(ask)) ask();
}

// ---- keys and zoom ----

// The keys of a desktop window that shows a page. The engine asks the host before the page has
// them (unlike WebKit, which asks after); only the keys below are taken, the rest go on to it.
void WebView2View::on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  args->get_KeyEventKind(&kind);
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return;
  UINT key = 0;
  args->get_VirtualKey(&key);
  const bool ctrl = pressed(VK_CONTROL) && !pressed(VK_MENU);
  const bool plain = !pressed(VK_CONTROL) && !pressed(VK_MENU) && !pressed(VK_SHIFT);
  const bool zoom_keys = context_.config->window.zoom_hotkeys;
  double factor = 1.0;
  if (controller_) controller_->get_ZoomFactor(&factor);
  bool taken = true;
  switch (key) {
    case VK_OEM_PLUS:
    case VK_ADD:
      if (!ctrl || !zoom_keys) return;
      set_zoom(next_zoom(factor, true));
      break;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      if (!ctrl || !zoom_keys) return;
      set_zoom(next_zoom(factor, false));
      break;
    case '0':
    case VK_NUMPAD0:
      if (!ctrl || pressed(VK_SHIFT) || !zoom_keys) return;
      set_zoom(1.0);
      break;
    case VK_F5:
      if (!plain) return;
      reload();
      break;
    case 'R':
      if (!ctrl || pressed(VK_SHIFT)) return;
      reload();
      break;
    case VK_F11:
      if (!plain || !context_.builtin) return;
      builtin::toggle_fullscreen(*context_.builtin, window_);
      break;
    default: taken = false; break;
  }
  // The menu bar's accelerators, which the window's own message loop never sees while the
  // engine has the keyboard.
  if (!taken && context_.builtin) {
    if (HACCEL table = builtin::menu_accelerators(*context_.builtin, window_)) {
      INT lparam = 0;
      args->get_KeyEventLParam(&lparam);
      MSG msg{window_, kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ? UINT(WM_KEYDOWN) : UINT(WM_SYSKEYDOWN),
              key,     static_cast<LPARAM>(lparam),
              0,       {}};
      taken = TranslateAcceleratorW(window_, table, &msg) != 0;
    }
  }
  if (taken) args->put_Handled(TRUE);
}

void WebView2View::set_zoom(double factor) {
  if (controller_) controller_->put_ZoomFactor(factor);
}

// ---- the window ----

void WebView2View::fit_to_window() {
  if (!controller_) return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

void WebView2View::window_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2View::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

RECT WebView2View::bounds() const {
  RECT place{};
  if (controller_) controller_->get_Bounds(&place);
  return place;
}

void WebView2View::evaluate_script(std::string_view script) {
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
// the relay hands them to the page's event script.
void WebView2View::deliver_events(std::string_view deliveries) {
  if (!webview_) return;
  const std::string message = "{\"events\":" + std::string(deliveries) + "}";
  webview_->PostWebMessageAsJson(widen(message).c_str());
}

void WebView2View::navigate(const url::Url& target) {
  if (webview_) navigate_as_program(std::string(target.href()));
}

// What the program asks for is taken once, when its navigation starts: the token hand-off's
// address carries sign-in material, which no page may bring into the window by itself.
void WebView2View::navigate_as_program(const std::string& address) {
  program_navigation_ = address;
  webview_->Navigate(widen(address).c_str());
}

void WebView2View::bring_forward() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
  focus();
}

// The engine opens its developer tools in a window of its own and has no call to close them;
// asked again, it brings them forward.
Expected<bool> WebView2View::toggle_devtools() {
  if (!webview_) return fail("the web view is not ready");
  const HRESULT hr = webview_->OpenDevToolsWindow();
  if (FAILED(hr)) return fail("the developer tools could not be opened: " + hresult_text(hr));
  return true;
}

// The editing commands act on the focused element of the page, as the page's own menu would.
void WebView2View::edit(builtin::Predefined command) {
  const char* name = nullptr;
  switch (command) {
    case builtin::Predefined::copy: name = "copy"; break;
    case builtin::Predefined::cut: name = "cut"; break;
    case builtin::Predefined::paste: name = "paste"; break;
    case builtin::Predefined::select_all: name = "selectAll"; break;
    case builtin::Predefined::undo: name = "undo"; break;
    case builtin::Predefined::redo: name = "redo"; break;
    default: return;
  }
  evaluate_script(std::string("document.execCommand('") + name + "')");
}

}  // namespace velnor::shell::win32
