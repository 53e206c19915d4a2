// Internal to the Windows backend: the built-in command areas on Win32. The areas' rules are
// portable (shell/builtin/areas.hpp); this is what they reach of Windows: the windows, their web
// views, the menus drawn from the tree, and the tray icons.
#pragma once
#include <windows.h>
// wincon.h's console input record kind; the name is the menu area's own event (area_state.hpp).
#undef MENU_EVENT

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "shell/builtin/areas.hpp"
#include "shell/host_service.hpp"
#include "shell/webview.hpp"

namespace velnor::shell::win32 {

// What the areas need of a window's web view beyond the shell's WebView.
class NativeView {
 public:
  virtual ~NativeView() = default;
  virtual WebView& shell_view() = 0;
  // Where the view sits in its window's client area, in physical pixels.
  virtual RECT bounds() const = 0;
  // Opens the developer tools, or closes them when open; says whether they are open now.
  virtual Expected<bool> toggle_devtools() = 0;
  // The editing commands of the menus' predefined items: copy, cut, paste, select_all, undo, redo.
  virtual void edit(builtin::Predefined command) = 0;
};

struct NativeWindow {
  std::string label;  // the window's, and its one web view's
  HWND window = nullptr;
  NativeView* view = nullptr;  // null while the window has no web view
};

// The live windows, by label. Event loop thread only; a window that has closed is gone from it.
class WindowDirectory {
 public:
  virtual ~WindowDirectory() = default;
  virtual NativeWindow* find(std::string_view label) = 0;  // null when there is none
  virtual std::vector<NativeWindow*> all() = 0;            // in label order
};

namespace builtin {

using namespace velnor::shell::builtin;

struct DrawnMenus;  // menu.cpp: the HMENUs drawn from the tree and what their ids mean

struct State final : AreaState {
  State(WindowDirectory& windows, const config::AppConfig& config);
  ~State() override;
  std::shared_ptr<State> self() { return std::static_pointer_cast<State>(shared_from_this()); }

  WindowDirectory& windows;
  std::unique_ptr<DrawnMenus> menus;
  // A hidden window of the areas' own: where the tray icons' clicks and menus arrive. Made when
  // the first tray icon is.
  HWND tray_window = nullptr;

  WebView* webview(std::string_view label) override;
  void watch_webview(std::string_view label) override;
  void draw_menus() override;
  Expected<void> menu_bar_place(std::string_view window_label) override;
  Expected<void> popup_menu(const std::shared_ptr<MenuNode>& menu, std::string_view window_label,
                            std::optional<PointArgs> at) override;
  Expected<std::shared_ptr<TrayIcon>> add_tray(std::string id, std::uint64_t serial) override;
};

using StatePtr = std::shared_ptr<State>;
using AreaHandler = StateHandler<State>;

// The window a command acts on: the one named by the "label" argument, else the caller's.
Expected<NativeWindow*> target_window(State& state, const Invocation& inv);
// The same for a web view: a window's one web view bears the window's label.
Expected<NativeWindow*> target_webview(State& state, const Invocation& inv);

HostService window_area(const StatePtr& state);
HostService webview_area(const StatePtr& state);
HostService path_area(const StatePtr& state);
// WIC's decoders, for the image area.
Expected<std::shared_ptr<Image>> decode_with_wic(const std::vector<std::uint8_t>& bytes, const EncodedImageInfo& info,
                                                 ImageRoom room);
// An icon of the image's pixels, for tray icons and menu items; the caller destroys it.
HICON icon_from_image(const Image& image, int width, int height);
HBITMAP bitmap_from_image(const Image& image, int width, int height);  // 32-bit, premultiplied

}  // namespace builtin

// The built-in command areas, handed to the bridge beside the host services, and their state,
// which the backend's window procedures and message loop reach through the calls below. Both
// arguments must outlive the areas.
struct BuiltinAreas {
  std::vector<HostService> services;
  builtin::StatePtr state;
};
BuiltinAreas builtin_services(WindowDirectory& windows, const config::AppConfig& config);

namespace builtin {
// A menu item chosen from a window's menu bar or through its keyboard accelerators (WM_COMMAND
// with a menu or accelerator as its source): true when the id was one of ours.
bool on_menu_command(State& state, HWND window, WORD id);
// The accelerator table of the window's menu bar, for TranslateAcceleratorW; null when it has none.
HACCEL menu_accelerators(State& state, HWND window);
// Full screen (no frame, the whole monitor), or back to the window it was: the menus' Full Screen
// item, and F11.
void toggle_fullscreen(State& state, HWND window);
}  // namespace builtin

}  // namespace velnor::shell::win32
