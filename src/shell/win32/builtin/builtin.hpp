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

// A window as the areas ask of it. The process is per-monitor DPI aware (its manifest), so every
// position and size Windows gives it is in physical pixels already.
class NativeWindow final : public builtin::NativeWindow {
 public:
  HWND window = nullptr;
  // The window's web view once it can be used; null before (and while it has none).
  std::function<NativeView*()> view;

  // The web view's parts are the view's own (webview.cpp).
  WebView* shell_view() override;
  Rect webview_bounds() override;
  Expected<bool> toggle_devtools() override;
  // window.cpp
  Expected<builtin::Geometry> geometry() override;
  builtin::WindowFlags flags() override;
  Expected<std::string> title() override;
  builtin::Theme theme() override;
  Expected<builtin::Displays> displays() override;
  Expected<builtin::Point> cursor_position() override;
  void perform(builtin::Predefined item) override;
  void show_about(const About& about) override;
  // Full screen (no frame, the whole monitor), or back to the window it was: the menus' item, F11.
  void toggle_fullscreen();

 private:
  NativeView* ready_view() const { return view ? view() : nullptr; }
  // The window as it was before it went full screen.
  struct Before {
    LONG_PTR style;
    WINDOWPLACEMENT placement;
  };
  std::optional<Before> before_fullscreen_;
};

namespace builtin {

using namespace velnor::shell::builtin;

struct DrawnMenus;  // menu.cpp: the HMENUs drawn from the tree and what their ids mean

struct State final : AreaState {
  State(WindowDirectory& windows, const config::AppConfig& config);
  ~State() override;
  std::shared_ptr<State> self() { return std::static_pointer_cast<State>(shared_from_this()); }

  std::unique_ptr<DrawnMenus> menus;
  // A hidden window of the areas' own: where the tray icons' clicks and menus arrive. Made when
  // the first tray icon is.
  HWND tray_window = nullptr;

  void draw_menus() override;
  Expected<void> popup_menu(const std::shared_ptr<MenuNode>& menu, shell::builtin::NativeWindow& window,
                            std::optional<Point> at) override;
  Expected<std::shared_ptr<TrayIcon>> add_tray(std::string id, std::uint64_t serial) override;
};

using StatePtr = std::shared_ptr<State>;

// The known folders, for the path area.
Folders known_folders();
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
// `desktop` is where the About window's link goes (null: nowhere).
BuiltinAreas builtin_services(builtin::WindowDirectory& windows, const config::AppConfig& config,
                              std::shared_ptr<desktop::Desktop> desktop = nullptr);

namespace builtin {
// The program's About window over `owner` (about.cpp), modal to it: the menus' About item's and the
// window's key's.
void show_about_dialog(HWND owner, const About& about);

// A menu item chosen from a window's menu bar or through its keyboard accelerators (WM_COMMAND
// with a menu or accelerator as its source): true when the id was one of ours.
bool on_menu_command(State& state, HWND window, WORD id);
// The accelerator table of the window's menu bar, for TranslateAcceleratorW; null when it has none.
HACCEL menu_accelerators(State& state, HWND window);
// The window's full screen, or back (F11): the menus' Full Screen item does the same.
void toggle_fullscreen(State& state, HWND window);
}  // namespace builtin

}  // namespace velnor::shell::win32
