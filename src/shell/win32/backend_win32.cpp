// The Windows backend's platform pieces: the main window and the event loop on Win32, the window
// directory the built-in areas use, one copy per session and the network list manager's word. The
// web view in the window is the Microsoft Edge WebView2 runtime (webview2_view.cpp), reached
// through the loader beside the program (webview2_loader.cpp); where the runtime is not installed,
// or is too old, the window says so in plain words, with a button to Microsoft's download page,
// and everything else (the callback server, one copy per session, the set-up hook) runs as usual.
// Start-up's sequence and every rule are the portable shell's (shell/shell.hpp).
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/files.hpp"
#include "base/wide_text.hpp"
#include "console/console.hpp"
#include "i18n/i18n.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"
#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/loop_win32.hpp"
#include "shell/win32/network_win32.hpp"
#include "shell/win32/view_window_win32.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "shell/win32/webview2_view.hpp"
#include "shell/win32/window_classes.hpp"
#include "shell/win32/window_frame_win32.hpp"
#include "shell/win32/window_state_win32.hpp"
#include "shell/window_state_keeper.hpp"

namespace velnor::shell {

namespace {

using win32::BuiltinAreas;
using win32::NativeWindow;
using win32::Runtime;
using win32::ViewFailure;
using win32::WebView2Loader;
using win32::WebView2View;
namespace builtin = win32::builtin;
constexpr int GET_RUNTIME_BUTTON = 1;
constexpr int MAIN_ICON = 32512;  // the icon group in the program's resources

// What the window shows when the runtime is missing or too old: a heading, a paragraph and the
// button to Microsoft's download page, each a control of its own, so that a screen reader reads
// them as it reads any window's words.
struct MissingRuntimePage {
  std::wstring heading;
  std::wstring text;
  HWND heading_label = nullptr;
  HWND text_label = nullptr;
  HWND button = nullptr;
  HFONT heading_font = nullptr;
  HFONT text_font = nullptr;
};

MissingRuntimePage missing_runtime_page(const Runtime& found) {
  using i18n::tr;
  if (found.state == Runtime::State::too_old) {
    return {widen(tr("Velnor needs a newer Microsoft Edge WebView2 Runtime")),
            widen(i18n::format(tr("This computer has version %1$s of the WebView2 Runtime, which is too old for "
                                  "Velnor: it needs version %2$s or later. The update is free from Microsoft. "
                                  "Update it, then start Velnor again."),
                               {found.version, narrow(win32::MINIMUM_RUNTIME_VERSION)}))};
  }
  return {widen(tr("Velnor needs the Microsoft Edge WebView2 Runtime")),
          widen(tr("Velnor shows its pages with the WebView2 Runtime, which is not installed on this computer. "
                   "It is free from Microsoft. Install it, then start Velnor again."))};
}

// Why the loader or the runtime cannot be used ends the program, as any start-up failure does.
[[noreturn]] void loader_failed(const win32::LoaderFailure& failure) {
  console::report_fatal("Failed to setup app: " + failure.line, failure.said);
  exit_now(101);
}

// The runtime is there, but the engine could not make the view.
[[noreturn]] void view_unusable(const std::string& why) {
  loader_failed({why, i18n::format(i18n::tr("The Microsoft Edge WebView2 Runtime on this computer could not show "
                                            "Velnor's pages (%s). Repair or reinstall it, then start Velnor again."),
                                   {why})});
}

class Win32Backend final : public Backend, public Platform {
 public:
  explicit Win32Backend(AppSpec spec) : spec_(std::move(spec)) {}

  Expected<void> start() {
    // The engine and the shell's dialogs are COM objects of this thread's apartment.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
      return fail("cannot start COM on the event loop's thread");
    instance_ = GetModuleHandleW(nullptr);
    // The taskbar groups the program's windows, and its pinned button, under this name, the one
    // its Start-menu shortcut carries (the installer's): set before the first window exists.
    const std::wstring app_id = widen(spec_.context.config->identity.identifier);
    if (FAILED(SetCurrentProcessExplicitAppUserModelID(app_id.c_str())))
      console::warn("The taskbar does not take the program's AppUserModelID " + narrow(app_id));
    if (auto opened = loop_.open(); !opened) return opened;
    loop_.on_come_forward([this] { come_forward(); });
    spec_.desktop = win32::posted_desktop(std::move(spec_.desktop), loop_);
    areas_ = win32::builtin_services(directory_, *spec_.context.config, spec_.desktop);
    shell_ = std::make_unique<Shell>(
        std::move(spec_), *this, std::exchange(areas_.services, {}),
        [state = areas_.state](std::string_view label) { state->events.forget_webview(label); });
    return {};
  }

  [[noreturn]] void run() override { shell_->run(); }

  // ---- the platform ----
  Loop& loop() override { return loop_; }
  Expected<void> open_window(const config::WindowConfig& conf, Shell& shell) override;

  void run_loop() override {
    win32::NetworkWatch network([this](bool available) { shell_->network_changed(available); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (main_ && page_.button && IsDialogMessageW(main_, &msg)) continue;  // Tab and Enter reach the button
      HACCEL accelerators = main_ ? builtin::menu_accelerators(*areas_.state, main_) : nullptr;
      if (accelerators && TranslateAcceleratorW(main_, accelerators, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The process ends without running destructors: the page's tray icons leave the notification
    // area now, not when the pointer next passes over them.
    for (auto& [id, tray] : std::exchange(areas_.state->trays, {})) tray->remove();
  }

  void quit_loop() override {
    loop_.close();
    PostQuitMessage(0);
  }

 private:
  static std::string last_error() { return std::to_string(GetLastError()); }

  Expected<void, ViewFailure> make_view(Shell& shell, const config::WindowConfig& conf);
  void drop_view();
  void view_failed(const ViewFailure& failure);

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

  // The window's page without a view: what is missing and the button to get it (or, for an engine
  // that stopped, what happened, without one).
  void show_missing_runtime(MissingRuntimePage page, bool button = true) {
    page_.heading = std::move(page.heading);
    page_.text = std::move(page.text);
    auto label = [this](const std::wstring& words) {
      return CreateWindowExW(0, L"STATIC", words.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                             main_, nullptr, instance_, nullptr);
    };
    page_.heading_label = label(page_.heading);
    page_.text_label = label(page_.text);
    if (button)
      page_.button =
          CreateWindowExW(0, L"BUTTON", widen(i18n::tr("Get the WebView2 Runtime")).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, main_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(GET_RUNTIME_BUTTON)), instance_, nullptr);
    set_fonts(GetDpiForWindow(main_));
    layout();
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
    SendMessageW(page_.heading_label, WM_SETFONT, reinterpret_cast<WPARAM>(page_.heading_font), TRUE);
    SendMessageW(page_.text_label, WM_SETFONT, reinterpret_cast<WPARAM>(page_.text_font), TRUE);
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

  // The heading, the text below it and the button below that, each as tall as its words need
  // at the column's width (a translation may be longer), the button as wide as its words.
  void layout() {
    const RECT area = column();
    const int dpi = static_cast<int>(GetDpiForWindow(main_));
    HDC dc = GetDC(main_);
    auto old = SelectObject(dc, page_.heading_font);
    auto place = [&](HWND label, const std::wstring& words, HFONT font, int top) {
      SelectObject(dc, font);
      RECT needed{area.left, top, area.right, top};
      DrawTextW(dc, words.c_str(), -1, &needed, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
      SetWindowPos(label, nullptr, area.left, top, area.right - area.left, needed.bottom - top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return needed.bottom;
    };
    const int heading_end = place(page_.heading_label, page_.heading, page_.heading_font, area.top);
    const int text_end = place(page_.text_label, page_.text, page_.text_font, heading_end + MulDiv(12, dpi, 96));
    std::wstring button(static_cast<std::size_t>(GetWindowTextLengthW(page_.button)) + 1, L'\0');
    button.resize(
        static_cast<std::size_t>(GetWindowTextW(page_.button, button.data(), static_cast<int>(button.size()))));
    SelectObject(dc, page_.text_font);
    SIZE words{};
    GetTextExtentPoint32W(dc, button.c_str(), static_cast<int>(button.size()), &words);
    SelectObject(dc, old);
    ReleaseDC(main_, dc);
    const int width =
        std::min<int>(area.right - area.left, std::max<int>(MulDiv(220, dpi, 96), words.cx + MulDiv(32, dpi, 96)));
    SetWindowPos(page_.button, nullptr, area.left, text_end + MulDiv(20, dpi, 96), width, MulDiv(32, dpi, 96),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(main_, nullptr, TRUE);
  }

  void state_changed() {
    if (keeper_ && main_) keeper_->changed(win32::current_state(main_, frame_.style));
  }

  void open_download_page() {
    const std::string page = narrow(win32::WEBVIEW2_DOWNLOAD_PAGE);
    if (!shell_->spec().desktop) return;
    if (auto opened = shell_->spec().desktop->open_uri(page); !opened)
      console::warn("Could not open " + page + ": " + opened.error());
  }

  void come_forward() {
    if (!main_) return;
    if (IsIconic(main_)) ShowWindow(main_, SW_RESTORE);
    SetForegroundWindow(main_);
  }

  static LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  AppSpec spec_;  // until the shell has it
  win32::Win32Loop loop_;
  builtin::WindowDirectory directory_;  // the main window, once it is made
  BuiltinAreas areas_;
  std::unique_ptr<Shell> shell_;
  const config::WindowConfig* conf_ = nullptr;
  NativeWindow native_;
  WebView2Loader loader_;
  std::unique_ptr<WebView2View> view_;
  std::unique_ptr<win32::Win32ViewWindow> side_;
  std::unique_ptr<WindowStateKeeper> keeper_;
  HINSTANCE instance_ = nullptr;
  HWND main_ = nullptr;
  win32::WindowFrame frame_{};
  MissingRuntimePage page_;
  SIZE min_client_{};
  std::optional<SIZE> max_client_;
  bool maximized_ = false;
};

Expected<void> Win32Backend::open_window(const config::WindowConfig& conf, Shell& shell) {
  auto loader = WebView2Loader::load();
  if (!loader) loader_failed(loader.error());
  auto runtime = loader->find_runtime();
  if (!runtime) loader_failed(runtime.error());
  loader_ = *loader;
  conf_ = &conf;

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
  frame_ = win32::window_frame(conf);
  const auto& identity = shell.spec().context.config->identity;
  keeper_ = std::make_unique<WindowStateKeeper>(loop_, window_state_path(identity.identifier, identity.product_name));
  min_client_ = {scaled(conf.min_inner_size.width), scaled(conf.min_inner_size.height)};
  if (conf.max_inner_size) max_client_ = SIZE{scaled(conf.max_inner_size->width), scaled(conf.max_inner_size->height)};
  const auto saved =
      keeper_->restore(win32::work_areas(), static_cast<int>(min_client_.cx), static_cast<int>(min_client_.cy));
  const win32::Placement placement = win32::initial_placement(
      saved, {scaled(conf.inner_size.width), scaled(conf.inner_size.height)}, min_client_, frame_.style, dpi);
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
  main_ = CreateWindowExW(frame_.ex_style, win32::MAIN_WINDOW_CLASS, widen(conf.title).c_str(), frame_.style, x, y,
                          width, height, nullptr, nullptr, instance_, this);
  if (!main_) return fail("cannot create the main window: error " + last_error());
  if (!conf.closable) EnableMenuItem(GetSystemMenu(main_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  native_.label = std::string(conf.label);
  native_.window = main_;
  native_.view = [this]() -> win32::NativeView* { return view_ && view_->ready() ? view_.get() : nullptr; };
  directory_.add(native_);
  shell.window_opened(native_.label);
  if (runtime->state == Runtime::State::usable) {
    if (auto made = make_view(shell, conf); !made) {
      if (!win32::means_no_runtime(made.error().code)) view_unusable(made.error().why);
      drop_view();
      runtime = Runtime{};
      say_runtime_missing(made.error().why);
    }
  } else {
    say_runtime_missing(*runtime);
  }
  if (!view_) show_missing_runtime(missing_runtime_page(*runtime));
  maximized_ = conf.maximized || placement.maximized;
  if (conf.visible) ShowWindow(main_, win32::first_show(conf, placement.maximized));
  UpdateWindow(main_);
  if (conf.fullscreen) builtin::toggle_fullscreen(*areas_.state, main_);
  if (conf.always_on_bottom) SetWindowPos(main_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (page_.button) SetFocus(page_.button);
  return {};
}

// The view fills the client area; the controller loads the first page once the engine has made it.
Expected<void, ViewFailure> Win32Backend::make_view(Shell& shell, const config::WindowConfig& conf) {
  const auto& identity = shell.spec().context.config->identity;
  win32::ViewSetup setup{
      .javascript = conf.javascript,
      .scripts = shell.page_scripts(),
      .create_environment = [loader = loader_, language = widen(i18n::user_languages().front())](
                                const std::wstring& folder,
                                auto* done) { return loader.create_environment(folder, language, done); },
      .user_data_folder = (app_state_folder(identity.identifier, identity.product_name) / "WebView2").wstring(),
      .on_failed = [this](const ViewFailure& failure) { view_failed(failure); },
      .builtin = areas_.state.get(),
      .loop = &loop_,
      .developer_tools = VELNOR_DEVELOPER_TOOLS != 0,
      .accelerators = [state = areas_.state, window = main_] { return builtin::menu_accelerators(*state, window); },
      .ask_restart = [this] { return win32::ask_restart_on_update(main_); }};
  view_ = std::make_unique<WebView2View>(main_, std::move(setup));
  side_ = std::make_unique<win32::Win32ViewWindow>(main_, loop_, areas_.state.get(), win32::system_dialogs(), [this] {
    if (view_) view_->focus();
  });
  ViewController& controller = shell.add_view(conf, *view_, *side_, win32::WEBVIEW2_TRAITS, keeper_.get());
  view_->attach(controller);
  controller.start();
  return view_->start();
}

void Win32Backend::drop_view() {
  if (!view_) return;
  view_->detach();
  shell_->remove_view(native_.label);  // its controller goes first, then what it asked of
  view_.reset();
  side_.reset();
}

// The engine said later that it could not make the view: with no runtime (removed meanwhile) or
// one too old, the window says so; a view that had been running and could not be made again
// leaves the window saying why (the user closes it); any other failure ends the program, saying
// why.
void Win32Backend::view_failed(const ViewFailure& failure) {
  MissingRuntimePage page;
  bool button = true;  // to the runtime's download page
  if (failure.too_old_version) {
    const Runtime found{Runtime::State::too_old, *failure.too_old_version};
    console::warn("The WebView2 Runtime cannot be used (" + failure.why + "): the window says how to update it");
    page = missing_runtime_page(found);
  } else if (win32::means_no_runtime(failure.code)) {
    say_runtime_missing(failure.why);
    page = missing_runtime_page(Runtime{});
  } else if (failure.was_running) {
    console::warn("The WebView2 engine could not be started again: " + failure.why);
    button = false;
    page = {widen(i18n::tr("Velnor's page stopped")),
            widen(i18n::format(i18n::tr("The web engine that shows Velnor's pages ended and could not be started "
                                        "again (%s). Close Velnor and start it again."),
                               {failure.why}))};
  } else {
    view_unusable(failure.why);
  }
  // Not from inside the engine's call into the view that is going.
  loop_.post([this, page = std::move(page), button] {
    if (!view_) return;
    drop_view();
    show_missing_runtime(page, button);
    if (page_.button) SetFocus(page_.button);
    InvalidateRect(main_, nullptr, TRUE);
  });
}

LRESULT CALLBACK Win32Backend::main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || (self->page_.heading.empty() && !self->view_)) return DefWindowProcW(hwnd, msg, wp, lp);
  WebView2View* view = self->view_.get();
  switch (msg) {
    case WM_CTLCOLORSTATIC: {
      if (view) break;
      // The page's words on the window's own background, not a dialog's.
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_SIZE:
      if (view)
        view->fit_to_window();
      else
        self->layout();
      // Maximised or restored: kept. A drag or a resize is kept once it ends.
      if ((wp == SIZE_MAXIMIZED || wp == SIZE_RESTORED) && (wp == SIZE_MAXIMIZED) != self->maximized_) {
        self->maximized_ = wp == SIZE_MAXIMIZED;
        self->state_changed();
      }
      return 0;
    case WM_MOVE:
      if (view) view->window_moved();
      break;
    case WM_SETFOCUS:
      if (view) view->focus();
      break;
    case WM_EXITSIZEMOVE: self->state_changed(); return 0;
    case WM_GETMINMAXINFO: {
      RECT insets{0, 0, 0, 0};
      AdjustWindowRectExForDpi(&insets, self->frame_.style, FALSE, self->frame_.ex_style, GetDpiForWindow(hwnd));
      const LONG frame_width = insets.right - insets.left, frame_height = insets.bottom - insets.top;
      auto* limits = reinterpret_cast<MINMAXINFO*>(lp);
      limits->ptMinTrackSize = {self->min_client_.cx + frame_width, self->min_client_.cy + frame_height};
      if (self->max_client_)
        limits->ptMaxTrackSize = {self->max_client_->cx + frame_width, self->max_client_->cy + frame_height};
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      // Kept below every other window, as its configuration asks.
      if (self->conf_ && self->conf_->always_on_bottom) reinterpret_cast<WINDOWPOS*>(lp)->hwndInsertAfter = HWND_BOTTOM;
      break;
    case WM_CLOSE:
      if (self->keeper_) self->keeper_->closing(win32::current_state(hwnd, self->frame_.style));
      break;
    case WM_DPICHANGED: {
      // Keep the same logical size on a monitor of another scale, where Windows suggests; the
      // view follows the client area in WM_SIZE.
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      if (!view) self->set_fonts(HIWORD(wp));
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (view) {
        view->scale_changed();
        view->fit_to_window();
      } else {
        self->layout();
      }
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (view) view->scale_changed();  // the Windows text size among them
      break;
    case WM_COMMAND:
      if (!view && LOWORD(wp) == GET_RUNTIME_BUTTON && HIWORD(wp) == BN_CLICKED) {
        self->open_download_page();
        return 0;
      }
      // A menu item (0) or an accelerator (1), not a control's notification.
      if (lp == 0 && HIWORD(wp) <= 1 && builtin::on_menu_command(*self->areas_.state, hwnd, LOWORD(wp))) return 0;
      break;
    case WM_DESTROY:
      if (view) view->detach();
      self->shell_->window_closed(self->native_.label);
      self->directory_.remove(self->native_.label);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

Expected<std::unique_ptr<Backend>> make_backend(AppSpec spec) {
  auto backend = std::make_unique<Win32Backend>(std::move(spec));
  if (auto started = backend->start(); !started) return fail(started.error());
  return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace velnor::shell
