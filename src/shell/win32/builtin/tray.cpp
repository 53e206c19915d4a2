// Tray icons on Windows: notification-area icons through Shell_NotifyIconW, owned by a hidden
// window of the areas' own that the shell tells of clicks. The shell takes icons as pixels, so
// no icon files are written. What it lacks is kept as a setting without effect: the title (the
// notification area shows no text beside an icon; the tooltip is what shows on hover) and the
// folder for icon files.
#include "shell/win32/builtin/tray.hpp"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include <nlohmann/json.hpp>

#include "base/wide_text.hpp"

namespace velnor::shell::win32::builtin {

namespace {

constexpr const wchar_t* TRAY_WINDOW_CLASS = L"Velnor.Tray";
constexpr int PROGRAM_ICON = 32512;  // the icon group in the program's resources

// Sent to every top-level window when the taskbar starts again (Explorer restarted): the icons
// the old one held are gone.
UINT taskbar_created() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

HICON program_icon() {
  static const HICON icon = [] {
    HICON own = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON));
    return own ? own : LoadIconW(nullptr, IDI_APPLICATION);
  }();
  return icon;
}

// The shell holds 127 UTF-16 units of a tooltip and its end; a longer one is cut where a
// character ends.
std::wstring tooltip_text(const std::string& text) {
  constexpr std::size_t ROOM = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) - 1;
  std::wstring wide = widen(text);
  wide = wide.substr(0, wide.find(L'\0'));  // the shell reads up to the first
  if (wide.size() <= ROOM) return wide;
  std::size_t cut = ROOM;
  if (IS_HIGH_SURROGATE(wide[cut - 1])) --cut;  // not half a character
  return wide.substr(0, cut);
}

// Version 4 names the icon in 16 bits only: the low half of its id.
std::shared_ptr<Win32TrayIcon> tray_with_id(State& state, UINT shell_id, bool version_4) {
  for (auto& [id, tray] : state.trays) {
    auto ours = std::dynamic_pointer_cast<Win32TrayIcon>(tray);
    if (!ours || ours->version_4() != version_4) continue;
    if (version_4 ? LOWORD(ours->shell_id()) == shell_id : ours->shell_id() == shell_id) return ours;
  }
  return nullptr;
}

void on_callback(State& state, WPARAM wp, LPARAM lp) {
  // NOTIFYICON_VERSION_4: the event and the icon's id in lParam, where it happened in wParam.
  // The shells before it: the icon's id in wParam and the mouse message in lParam.
  if (auto tray = tray_with_id(state, HIWORD(lp), true)) {
    tray->on_shell_event(LOWORD(lp), POINT{GET_X_LPARAM(wp), GET_Y_LPARAM(wp)});
    return;
  }
  if (auto tray = tray_with_id(state, static_cast<UINT>(wp), false)) {
    POINT at{};
    GetCursorPos(&at);
    const auto event = static_cast<UINT>(lp);
    tray->on_shell_event(event, at);
    // Those shells send no WM_CONTEXTMENU after a right click.
    if (event == WM_RBUTTONUP) tray->on_shell_event(WM_CONTEXTMENU, at);
  }
}

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  auto* owner = reinterpret_cast<std::weak_ptr<State>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    owner = new std::weak_ptr<State>(*static_cast<const std::weak_ptr<State>*>(create->lpCreateParams));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  } else if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete owner;
    owner = nullptr;
  } else if (auto state = owner ? owner->lock() : nullptr) {
    if (message == TRAY_CALLBACK_MESSAGE) {
      on_callback(*state, wp, lp);
      return 0;
    }
    if (message == taskbar_created() && message != 0) {
      // Each icon is held while the shell is told of it: a page's call may run meanwhile.
      std::vector<std::shared_ptr<TrayIcon>> icons;
      for (auto& [id, tray] : state->trays) icons.push_back(tray);
      for (auto& tray : icons) {
        if (auto ours = std::dynamic_pointer_cast<Win32TrayIcon>(tray)) ours->add_to_shell();
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wp, lp);
}

// A top-level window, never shown: the shell sends TaskbarCreated to top-level windows only, and
// a tray menu needs a window that can come to the foreground.
HWND make_tray_window(State& state) {
  static const ATOM registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = tray_window_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = TRAY_WINDOW_CLASS;
    return RegisterClassExW(&cls);
  }();
  if (!registered) return nullptr;
  std::weak_ptr<State> owner = state.self();
  taskbar_created();
  return CreateWindowExW(WS_EX_TOOLWINDOW, TRAY_WINDOW_CLASS, L"Velnor tray", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleW(nullptr), &owner);
}

}  // namespace

Win32TrayIcon::Win32TrayIcon(const StatePtr& state, std::string id, std::uint64_t serial)
    : TrayIcon(state, std::move(id)), state_(state), window_(state->tray_window), shell_id_(static_cast<UINT>(serial)) {
  add_to_shell();
}

Win32TrayIcon::~Win32TrayIcon() { take_down(); }

NOTIFYICONDATAW Win32TrayIcon::data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = shell_id_;
  // With version 4 the standard tooltip shows only when asked for, every time.
  data.uFlags = flags | NIF_SHOWTIP;
  data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
  data.hIcon = image_icon_ ? image_icon_ : program_icon();
  std::wcsncpy(data.szTip, tooltip_.c_str(), std::size(data.szTip) - 1);
  return data;
}

void Win32TrayIcon::add_to_shell() {
  on_shell_ = false;
  if (down_ || !visible_) return;
  handed_ = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  // The shell may not be running yet; the icon goes to it when it starts (TaskbarCreated).
  if (!Shell_NotifyIconW(NIM_ADD, &handed_)) return;
  on_shell_ = true;
  NOTIFYICONDATAW version = data(0);
  version.uVersion = NOTIFYICON_VERSION_4;
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &version) != 0;
}

void Win32TrayIcon::modify(UINT flags) {
  if (down_ || !visible_) return;
  if (!on_shell_) {
    add_to_shell();
    return;
  }
  handed_ = data(flags);
  // The shell lost it (a taskbar started before its message came): hand it over whole.
  if (!Shell_NotifyIconW(NIM_MODIFY, &handed_)) add_to_shell();
}

Expected<void> Win32TrayIcon::set_icon(std::shared_ptr<Image> image) {
  HICON made = nullptr;
  if (image) {
    made = icon_from_image(*image, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    if (!made) return fail("cannot make an icon of the image: " + system_error_text(GetLastError()));
  }
  HICON previous = std::exchange(image_icon_, made);
  modify(NIF_ICON);
  // The shell copies the icon it is handed.
  if (previous) DestroyIcon(previous);
  return {};
}

// Icons reach the shell as pixels, never as files: the folder is checked and kept, and nothing is
// written there.
// Kept only: the shell takes icons as pixels.
Expected<void> Win32TrayIcon::set_temp_dir(std::optional<std::string> dir) {
  temp_dir_ = std::move(dir);
  return {};
}

void Win32TrayIcon::set_menu(std::shared_ptr<MenuNode> menu) {
  menu_ = std::move(menu);
  redraw_menu();
}

void Win32TrayIcon::redraw_menu() {
  auto state = state_.lock();
  if (down_ || !state || !menu_) {
    drawing_.reset();
    return;
  }
  drawing_ = draw_menu(*state, menu_, std::string(config::MAIN_WINDOW_LABEL));
}

void Win32TrayIcon::set_tooltip(const std::string& text) {
  tooltip_ = tooltip_text(text);
  modify(NIF_TIP);
}

// The notification area shows no text beside an icon.
void Win32TrayIcon::set_title(const std::string& text) { title_ = text; }

void Win32TrayIcon::set_visible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    add_to_shell();
  } else if (on_shell_) {
    NOTIFYICONDATAW gone = data(0);
    Shell_NotifyIconW(NIM_DELETE, &gone);
    on_shell_ = false;
  }
}

void Win32TrayIcon::on_shell_event(UINT event, POINT at) {
  auto state = state_.lock();
  if (down_ || !state) return;
  const char* button = nullptr;
  bool twice = false;
  bool menu = false;
  switch (event) {
    case WM_LBUTTONUP:
      button = "left";
      menu = show_menu_on_left_click;
      break;
    case WM_LBUTTONDBLCLK:
      button = "left";
      twice = true;
      break;
    case WM_RBUTTONUP: button = "right"; break;
    case WM_MBUTTONUP: button = "middle"; break;
    case WM_CONTEXTMENU: menu = true; break;  // a right click, or the menu key on the icon
    default: return;
  }
  if (button) deliver_event(*state, TRAY_EVENT, Json{{"id", id()}, {"button", button}, {"double", twice}});
  if (!menu || !drawing_) return;
  DrawingPtr drawing = drawing_;  // the page may draw it again while it is open
  (void)track_popup(*state, drawing, window_, at);
}

void Win32TrayIcon::take_down() {
  if (down_) return;
  down_ = true;
  if (on_shell_) {
    NOTIFYICONDATAW gone = data(0);
    Shell_NotifyIconW(NIM_DELETE, &gone);
    on_shell_ = false;
  }
  if (image_icon_) DestroyIcon(std::exchange(image_icon_, nullptr));
  drawing_.reset();
  menu_.reset();
}

Expected<std::shared_ptr<TrayIcon>> State::add_tray(std::string id, std::uint64_t serial) {
  if (!tray_window) {
    tray_window = make_tray_window(*this);
    if (!tray_window) return fail("cannot make the tray icons' window: " + system_error_text(GetLastError()));
  }
  return std::shared_ptr<TrayIcon>(std::make_shared<Win32TrayIcon>(self(), std::move(id), serial));
}

}  // namespace velnor::shell::win32::builtin
