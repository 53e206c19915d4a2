// A tray icon on Windows: a notification-area icon of the areas' hidden tray window, handed to the
// shell with Shell_NotifyIconW. Declared here so that the tests can read what the shell was handed.
#pragma once
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/builtin/drawn_menus.hpp"

namespace velnor::shell::win32::builtin {

// The message the shell sends the tray window for its icons' clicks.
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 16;

class Win32TrayIcon final : public TrayIcon {
 public:
  Win32TrayIcon(const StatePtr& state, std::string id, std::uint64_t serial);
  ~Win32TrayIcon() override;

  Expected<void> set_icon(std::shared_ptr<Image> image) override;
  Expected<void> set_temp_dir(std::optional<std::string> dir) override;
  void set_menu(std::shared_ptr<MenuNode> menu) override;
  void redraw_menu() override;
  void set_tooltip(const std::string& text) override;
  void set_title(const std::string& text) override;
  void set_visible(bool visible) override;

  // The icon's id with the shell (with the tray window's handle).
  UINT shell_id() const { return shell_id_; }
  // Whether the shell took the icon and holds it now; what it was last handed.
  bool on_shell() const { return on_shell_; }
  bool version_4() const { return version_4_; }
  const NOTIFYICONDATAW& handed() const { return handed_; }
  const std::string& title() const { return title_; }

  // Hands the icon to the shell again (a new taskbar has none of the old one's).
  void add_to_shell();
  // A click or key on the icon, as the shell reports it: the event and where (screen pixels).
  void on_shell_event(UINT event, POINT at);

 private:
  void take_down() override;
  NOTIFYICONDATAW data(UINT flags) const;
  void modify(UINT flags);

  std::weak_ptr<State> state_;
  HWND window_;  // the tray window, which owns the icon
  UINT shell_id_;
  bool visible_ = true;
  bool on_shell_ = false;
  bool version_4_ = false;
  bool down_ = false;           // taken down for good
  HICON image_icon_ = nullptr;  // made from the page's image; null: the program's own
  std::wstring tooltip_;
  std::string title_;
  std::optional<std::string> temp_dir_;
  std::shared_ptr<MenuNode> menu_;
  DrawingPtr drawing_;
  NOTIFYICONDATAW handed_{};
};

}  // namespace velnor::shell::win32::builtin
