// The Windows backend: the main window, the event loop and its task queue, on Win32. The web view
// in the window is the Microsoft Edge WebView2 runtime (webview2_view.cpp), reached through the
// loader beside the program (webview2_loader.cpp); where the runtime is not installed, or is too
// old, the window says so in plain words, with a button to Microsoft's download page, and
// everything else (the callback server, one copy per session, the set-up hook) runs as usual.
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/files.hpp"
#include "base/wide_text.hpp"
#include "base/worker_pool.hpp"
#include "console/console.hpp"
#include "shell/backend.hpp"
#include "shell/bridge.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/loop_core_win32.hpp"
#include "shell/win32/save_dialog_win32.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/webview2_view.hpp"
#include "shell/win32/window_classes.hpp"
#include "shell/win32/window_state_win32.hpp"
#include "shell/window_state.hpp"

namespace velnor::shell {

namespace {

using win32::BuiltinAreas;
using win32::NativeWindow;
using win32::RUN_TASKS_MESSAGE;
using win32::Runtime;
using win32::ViewContext;
using win32::ViewFailure;
using win32::WebView2Loader;
using win32::WebView2View;
using win32::Win32Core;
namespace builtin = win32::builtin;
constexpr int GET_RUNTIME_BUTTON = 1;
constexpr int MAIN_ICON = 32512;  // the icon group in the program's resources
constexpr DWORD MAIN_STYLE = WS_OVERLAPPEDWINDOW;

[[noreturn]] void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// Start-up's failures end the program; the user is shown why.
[[noreturn]] void setup_failed(const std::string& why) {
  console::report_fatal("Failed to setup app: " + why);
  exit_now(101);
}

// What this backend does whatever it is given: it injects no content security policy, freezes
// no prototype and puts no ready-made host object into pages. The program's configuration states
// each of these; it must state what really happens.
constexpr bool INJECTS_CSP = false;
constexpr bool FREEZES_PROTOTYPE = false;
constexpr bool GLOBAL_HOST_API = false;
static_assert(config::APP_CONFIG.security.csp.has_value() == INJECTS_CSP,
              "the configuration's content security policy is not what the backend injects");
static_assert(config::APP_CONFIG.security.freeze_prototype == FREEZES_PROTOTYPE,
              "the configuration's freeze_prototype is not what the backend does");
static_assert(config::APP_CONFIG.security.global_host_api == GLOBAL_HOST_API,
              "the configuration's global_host_api is not what the backend does");

bool ask_reload_hung(HWND owner) {
  return MessageBoxW(owner, L"The page is not responding. Reload it, or cancel to wait for it?", L"Velnor",
                     MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

// What the window shows when the runtime is missing or too old: a heading, a paragraph and the
// button to Microsoft's download page.
struct MissingRuntimePage {
  std::wstring heading;
  std::wstring text;
  HWND button = nullptr;
  HFONT heading_font = nullptr;
  HFONT text_font = nullptr;
};

MissingRuntimePage missing_runtime_page(const Runtime& found) {
  if (found.state == Runtime::State::too_old) {
    return {L"Velnor needs a newer Microsoft Edge WebView2 Runtime",
            L"This computer has version " + widen(found.version) +
                L" of the WebView2 Runtime, which is too old for Velnor: it needs version " +
                win32::MINIMUM_RUNTIME_VERSION +
                L" or later. The update is free from Microsoft. Update it, then start Velnor again."};
  }
  return {L"Velnor needs the Microsoft Edge WebView2 Runtime",
          L"Velnor shows its pages with the WebView2 Runtime, which is not installed on this computer. "
          L"It is free from Microsoft. Install it, then start Velnor again."};
}

class Win32Backend final : public Backend {
 public:
  explicit Win32Backend(AppSpec spec) : spec_(std::move(spec)), core_(std::make_shared<Win32Core>()) {
    std::vector<HostService> services = std::move(spec_.services);
    areas_ = win32::builtin_services(directory_, *spec_.context.config);
    for (auto& area : areas_.services) services.push_back(std::move(area));
    areas_.services.clear();
    bridge_ = std::make_unique<Bridge>(spec_.context.permissions, spec_.context.config->frontend_location,
                                       std::move(services), AppHandle(core_));
  }

  Expected<void> start() {
    // The engine and the shell's dialogs are COM objects of this thread's apartment.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
      return fail("cannot start COM on the event loop's thread");
    instance_ = GetModuleHandleW(nullptr);
    WNDCLASSEXW loop_class{};
    loop_class.cbSize = sizeof(WNDCLASSEXW);
    loop_class.lpfnWndProc = &Win32Backend::loop_proc;
    loop_class.hInstance = instance_;
    loop_class.lpszClassName = win32::LOOP_WINDOW_CLASS;
    if (!RegisterClassExW(&loop_class)) return fail("cannot register the loop window: error " + last_error());
    loop_ = CreateWindowExW(0, win32::LOOP_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this);
    if (!loop_) return fail("cannot create the loop window: error " + last_error());
    core_->attach(loop_, [this](std::string_view label) -> WebView* {
      return view_ && view_->ready() && label == native_.label ? view_.get() : nullptr;
    });
    return {};
  }

  [[noreturn]] void run() override {
    const config::WindowConfig& conf = spec_.context.config->window;
    if (conf.create_at_start) {
      if (auto created = create_main_window(conf); !created) setup_failed(created.error());
    }
    if (spec_.setup) {
      if (auto ok = spec_.setup(AppHandle(core_)); !ok) setup_failed(ok.error());
      spec_.setup = nullptr;  // one-shot: release what it holds
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (main_ && page_.button && IsDialogMessageW(main_, &msg)) continue;  // Tab and Enter reach the button
      HACCEL accelerators = main_ ? builtin::menu_accelerators(*areas_.state, main_) : nullptr;
      if (accelerators && TranslateAcceleratorW(main_, accelerators, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    core_->close();
    // The process ends without running destructors: the page's tray icons leave the notification
    // area now, not when the pointer next passes over them.
    for (auto& [id, tray] : std::exchange(areas_.state->trays, {})) tray->remove();
    exit_now(0);
  }

 private:
  static std::string last_error() { return std::to_string(GetLastError()); }

  Expected<void> create_main_window(const config::WindowConfig& conf) {
    auto loader = WebView2Loader::load();
    if (!loader) return fail(loader.error());
    auto runtime = loader->find_runtime();
    if (!runtime) return fail(runtime.error());
    loader_ = *loader;

    WNDCLASSEXW main_class{};
    main_class.cbSize = sizeof(WNDCLASSEXW);
    main_class.style = CS_HREDRAW | CS_VREDRAW;
    main_class.lpfnWndProc = &Win32Backend::main_proc;
    main_class.hInstance = instance_;
    main_class.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(MAIN_ICON));
    main_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    main_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    main_class.lpszClassName = win32::MAIN_WINDOW_CLASS;
    main_class.hIconSm = LoadIconW(instance_, MAKEINTRESOURCEW(MAIN_ICON));
    if (!RegisterClassExW(&main_class)) return fail("cannot register the main window: error " + last_error());

    // The configured size is in logical pixels, drawn at the system's scale; the window then
    // follows each monitor's own scale as it moves. Its last place and size come back.
    const UINT dpi = GetDpiForSystem();
    auto scaled = [dpi](double logical) {
      return static_cast<LONG>(MulDiv(static_cast<int>(logical), static_cast<int>(dpi), 96));
    };
    const auto& identity = spec_.context.config->identity;
    state_path_ = window_state_path(identity.identifier, identity.product_name);
    min_client_ = {scaled(conf.min_inner_size.width), scaled(conf.min_inner_size.height)};
    const win32::Placement placement = win32::initial_placement(
        state_path_, {scaled(conf.inner_size.width), scaled(conf.inner_size.height)}, min_client_, MAIN_STYLE, dpi);
    const int width = placement.frame.right - placement.frame.left;
    const int height = placement.frame.bottom - placement.frame.top;
    int x = placement.place ? placement.frame.left : CW_USEDEFAULT;
    int y = placement.place ? placement.frame.top : CW_USEDEFAULT;
    if (!placement.place && conf.centered) {
      RECT work{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      x = work.left + ((work.right - work.left) - width) / 2;
      y = work.top + ((work.bottom - work.top) - height) / 2;
    }
    main_ = CreateWindowExW(0, win32::MAIN_WINDOW_CLASS, widen(conf.title).c_str(), MAIN_STYLE, x, y, width, height,
                            nullptr, nullptr, instance_, this);
    if (!main_) return fail("cannot create the main window: error " + last_error());
    native_.label = std::string(conf.label);
    native_.window = main_;
    native_.view = [this]() -> win32::NativeView* { return view_ && view_->ready() ? view_.get() : nullptr; };
    directory_.add(native_);
    core_->window_opened(native_.label);
    if (runtime->state == Runtime::State::usable) {
      if (auto made = make_view(); !made) {
        if (!win32::means_no_runtime(made.error().code)) return fail(made.error().why);
        view_.reset();
        runtime = Runtime{};
        say_runtime_missing(made.error().why);
      }
    } else {
      say_runtime_missing(*runtime);
    }
    if (!view_) show_missing_runtime(missing_runtime_page(*runtime));
    ShowWindow(main_, conf.maximized || placement.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(main_);
    if (page_.button) SetFocus(page_.button);
    return {};
  }

  static void say_runtime_missing(const Runtime& found) {
    if (found.state == Runtime::State::too_old) {
      console::warn("The WebView2 Runtime " + found.version + " is older than " +
                    narrow(win32::MINIMUM_RUNTIME_VERSION) + ", which Velnor needs: the window says how to update it");
    } else {
      console::warn("The WebView2 Runtime is not installed: the window says how to get it");
    }
  }
  static void say_runtime_missing(const std::string& why) {
    console::warn("The WebView2 Runtime is not installed (" + why + "): the window says how to get it");
  }

  // The window's page without a view: what is missing and the button to get it.
  void show_missing_runtime(MissingRuntimePage page) {
    page_.heading = std::move(page.heading);
    page_.text = std::move(page.text);
    page_.button = CreateWindowExW(
        0, L"BUTTON", L"Get the WebView2 Runtime", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
        main_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(GET_RUNTIME_BUTTON)), instance_, nullptr);
    set_fonts(GetDpiForWindow(main_));
    layout();
  }

  // The engine said later that it could not make the view: with no runtime (removed meanwhile),
  // the window says so; any other failure ends the program, saying why.
  void view_failed(const ViewFailure& failure) {
    if (!win32::means_no_runtime(failure.code)) setup_failed(failure.why);
    say_runtime_missing(failure.why);
    // Not from inside the engine's call into the view that is going.
    core_->post([this] {
      if (!view_) return;
      view_.reset();
      show_missing_runtime(missing_runtime_page(Runtime{}));
      SetFocus(page_.button);
    });
  }

  // The view fills the client area; the page is asked for once the engine has made it.
  Expected<void, ViewFailure> make_view() {
    const auto& identity = spec_.context.config->identity;
    view_context_.config = spec_.context.config;
    view_context_.extensions = &spec_.extensions;
    view_context_.policy = &policy_;
    view_context_.bridge = bridge_.get();
    view_context_.desktop = spec_.desktop;
    view_context_.builtin = areas_.state.get();
    view_context_.workers = &workers_;
    view_context_.post = [core = core_](std::function<void()> task) { return core->post(std::move(task)); };
    view_context_.create_environment = [loader = loader_](const std::wstring& folder, auto* done) {
      return loader.create_environment(folder, done);
    };
    view_context_.ask_save_path = win32::ask_save_path;
    view_context_.ask_reload_hung = ask_reload_hung;
    view_context_.user_data_folder =
        (app_state_folder(identity.identifier, identity.product_name) / "WebView2").wstring();
    view_context_.on_failed = [this](const ViewFailure& failure) { view_failed(failure); };
    view_ = std::make_unique<WebView2View>(main_, native_.label, view_context_);
    return view_->start();
  }

  void set_fonts(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(NONCLIENTMETRICSW);
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    LOGFONTW text = metrics.lfMessageFont;
    LOGFONTW heading = text;
    heading.lfHeight = MulDiv(text.lfHeight, 3, 2);
    heading.lfWeight = FW_SEMIBOLD;
    if (page_.text_font) DeleteObject(page_.text_font);
    if (page_.heading_font) DeleteObject(page_.heading_font);
    page_.text_font = CreateFontIndirectW(&text);
    page_.heading_font = CreateFontIndirectW(&heading);
    SendMessageW(page_.button, WM_SETFONT, reinterpret_cast<WPARAM>(page_.text_font), TRUE);
  }

  // The text column: at most 560 logical pixels wide, centred, with the button below the text.
  RECT column() const {
    RECT client{};
    GetClientRect(main_, &client);
    const int dpi = static_cast<int>(GetDpiForWindow(main_));
    const int margin = MulDiv(32, dpi, 96);
    const int width = std::min<int>(client.right - 2 * margin, MulDiv(560, dpi, 96));
    const int left = (client.right - width) / 2;
    return {left, MulDiv(48, dpi, 96), left + width, client.bottom - margin};
  }

  // Draws the heading and the text (or only measures them) and says where the text ends.
  int draw_text(HDC dc, bool measure_only) const {
    const RECT area = column();
    const int gap = MulDiv(12, static_cast<int>(GetDpiForWindow(main_)), 96);
    // Each block is measured at the column's width first, then drawn in the rectangle it needs.
    auto block = [&](const std::wstring& words, HFONT font, int top) {
      SelectObject(dc, font);
      RECT place{area.left, top, area.right, top};
      DrawTextW(dc, words.c_str(), -1, &place, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
      if (!measure_only) DrawTextW(dc, words.c_str(), -1, &place, DT_WORDBREAK | DT_NOPREFIX);
      return place.bottom;
    };
    auto old = SelectObject(dc, page_.heading_font);
    const int heading_end = block(page_.heading, page_.heading_font, area.top);
    const int text_end = block(page_.text, page_.text_font, heading_end + gap);
    SelectObject(dc, old);
    return text_end;
  }

  void layout() {
    HDC dc = GetDC(main_);
    const int text_end = draw_text(dc, true);
    ReleaseDC(main_, dc);
    const int dpi = static_cast<int>(GetDpiForWindow(main_));
    const RECT area = column();
    SetWindowPos(page_.button, nullptr, area.left, text_end + MulDiv(20, dpi, 96), MulDiv(220, dpi, 96),
                 MulDiv(32, dpi, 96), SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(main_, nullptr, TRUE);
  }

  // Written whole or not at all; a failure is said once, not at every save that fails alike.
  void save_state() {
    if (state_path_.empty() || !main_) return;
    auto saved = save_window_state(state_path_, win32::current_state(main_, MAIN_STYLE));
    if (!saved && saved.error() != last_save_failure_)
      console::warn("Window state not saved to " + state_path_.string() + ": " + saved.error());
    last_save_failure_ = saved ? "" : saved.error();
  }

  void open_download_page() {
    const std::string page = narrow(win32::WEBVIEW2_DOWNLOAD_PAGE);
    if (!spec_.desktop) return;
    if (auto opened = spec_.desktop->open_uri(page); !opened)
      console::warn("Could not open " + page + ": " + opened.error());
  }

  void come_forward() {
    if (!main_) return;
    if (IsIconic(main_)) ShowWindow(main_, SW_RESTORE);
    SetForegroundWindow(main_);
  }

  static LRESULT CALLBACK loop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == RUN_TASKS_MESSAGE) {
      self->core_->run_tasks();
      return 0;
    }
    if (self && msg == win32::COME_FORWARD_MESSAGE) {
      self->come_forward();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  static LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || (!self->page_.button && !self->view_)) return DefWindowProcW(hwnd, msg, wp, lp);
    WebView2View* view = self->view_.get();
    switch (msg) {
      case WM_PAINT: {
        if (view) break;  // the engine draws the whole client area
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        self->draw_text(dc, false);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_SIZE:
        if (view)
          view->fit_to_window();
        else
          self->layout();
        // Maximised or restored: saved now. A drag or a resize is saved once it ends.
        if ((wp == SIZE_MAXIMIZED || wp == SIZE_RESTORED) && (wp == SIZE_MAXIMIZED) != self->maximized_) {
          self->maximized_ = wp == SIZE_MAXIMIZED;
          self->save_state();
        }
        return 0;
      case WM_MOVE:
        if (view) view->window_moved();
        break;
      case WM_SETFOCUS:
        if (view) view->focus();
        break;
      case WM_TIMER:
        if (view) view->on_timer(wp);
        return 0;
      case WM_EXITSIZEMOVE: self->save_state(); return 0;
      case WM_GETMINMAXINFO: {
        RECT insets{0, 0, 0, 0};
        AdjustWindowRectExForDpi(&insets, MAIN_STYLE, FALSE, 0, GetDpiForWindow(hwnd));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lp);
        limits->ptMinTrackSize = {self->min_client_.cx + (insets.right - insets.left),
                                  self->min_client_.cy + (insets.bottom - insets.top)};
        return 0;
      }
      case WM_CLOSE: self->save_state(); break;
      case WM_DPICHANGED: {
        // Keep the same logical size on a monitor of another scale, where Windows suggests; the
        // view follows the client area in WM_SIZE.
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        if (!view) self->set_fonts(HIWORD(wp));
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (view)
          view->fit_to_window();
        else
          self->layout();
        return 0;
      }
      case WM_COMMAND:
        if (!view && LOWORD(wp) == GET_RUNTIME_BUTTON && HIWORD(wp) == BN_CLICKED) {
          self->open_download_page();
          return 0;
        }
        // A menu item (0) or an accelerator (1), not a control's notification.
        if (lp == 0 && HIWORD(wp) <= 1 && builtin::on_menu_command(*self->areas_.state, hwnd, LOWORD(wp))) return 0;
        break;
      case WM_DESTROY:
        self->core_->window_closed(self->native_.label);
        self->directory_.remove(self->native_.label);
        PostQuitMessage(0);
        return 0;
      default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  AppSpec spec_;
  NavigationPolicy policy_{spec_.extensions, spec_.context.config->frontend_location};
  std::shared_ptr<Win32Core> core_;
  builtin::WindowDirectory directory_;  // the main window, once it is made
  BuiltinAreas areas_;
  std::unique_ptr<Bridge> bridge_;
  // Two threads for the calls that answer later; eight held at most.
  WorkerPool workers_{[core = core_](WorkerPool::Task task) { return core->post(std::move(task)); }, 2, 8};
  NativeWindow native_;
  WebView2Loader loader_;
  ViewContext view_context_;
  std::unique_ptr<WebView2View> view_;
  HINSTANCE instance_ = nullptr;
  HWND loop_ = nullptr;
  HWND main_ = nullptr;
  MissingRuntimePage page_;
  std::filesystem::path state_path_;
  std::string last_save_failure_;
  SIZE min_client_{};
  bool maximized_ = false;
};

}  // namespace

Expected<std::unique_ptr<Backend>> make_backend(AppSpec spec) {
  auto backend = std::make_unique<Win32Backend>(std::move(spec));
  if (auto started = backend->start(); !started) return fail(started.error());
  return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace velnor::shell
