// The Win32 menus drawn from the menu area's trees: each drawing is one HMENU tree (a window's
// menu bar, a tray icon's menu, a pop-up) with the command ids its entries carry and, for a menu
// bar, its keyboard accelerators. Drawings are thrown away and made again whenever a tree
// changes; the tree stays the truth.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {

// The command ids menu entries carry in WM_COMMAND and TrackPopupMenuEx's answer: 16 bits, shared
// by every drawing. An id comes back only when its drawing is gone, and is handed out again as
// late as possible (in turn through the range), so that a choice still queued from an old
// drawing does not land on an entry of a new one.
class CommandIds {
 public:
  static constexpr WORD FIRST = 0x1000;
  static constexpr WORD LAST = 0xEFFF;  // SC_* system commands begin above
  WORD take();                          // 0 when every id is in use
  void give_back(WORD id);

 private:
  std::vector<bool> used_ = std::vector<bool>(LAST - FIRST + 1);
  std::size_t live_ = 0;
  std::size_t next_ = 0;
};

// A menu item's picture, shared by every drawing showing that image at that size: GDI handles
// are few (10,000 per process), and an image may sit in many entries.
struct MenuBitmap {
  MenuBitmap(std::weak_ptr<Image> image, int size, HBITMAP handle)
      : image(std::move(image)), size(size), handle(handle) {}
  ~MenuBitmap();
  MenuBitmap(const MenuBitmap&) = delete;
  MenuBitmap& operator=(const MenuBitmap&) = delete;
  std::weak_ptr<Image> image;
  int size;
  HBITMAP handle;
};

// What an entry's id stands for: the item, and the window its predefined action works on.
struct MenuCommand {
  std::weak_ptr<MenuNode> node;
  std::string window_label;
};

class MenuDrawing {
 public:
  MenuDrawing(std::shared_ptr<CommandIds> ids, HMENU menu, HWND bar_of)
      : ids_(std::move(ids)), menu_(menu), bar_of_(bar_of) {}
  ~MenuDrawing();
  MenuDrawing(const MenuDrawing&) = delete;
  MenuDrawing& operator=(const MenuDrawing&) = delete;

  HMENU menu() const { return menu_; }
  HACCEL accelerators() const { return accelerators_; }
  // What `id` means in this drawing; null when it is none of its entries.
  const MenuCommand* command(UINT id) const;

  // While the drawing is made.
  WORD add_command(MenuCommand command);  // 0 when no id is left
  void keep(std::shared_ptr<MenuBitmap> bitmap) { bitmaps_.push_back(std::move(bitmap)); }
  void add_accelerator(ACCEL entry) { accelerator_entries_.push_back(entry); }
  void make_accelerator_table();

 private:
  std::shared_ptr<CommandIds> ids_;
  HMENU menu_;
  HWND bar_of_;  // the window whose menu bar this is, or null
  HACCEL accelerators_ = nullptr;
  std::vector<ACCEL> accelerator_entries_;
  std::unordered_map<WORD, MenuCommand> commands_;
  std::vector<std::shared_ptr<MenuBitmap>> bitmaps_;
};

using DrawingPtr = std::shared_ptr<MenuDrawing>;

// What the State keeps of the menus it drew.
struct DrawnMenus {
  DrawnMenus() = default;
  DrawnMenus(const DrawnMenus&) = delete;
  DrawnMenus& operator=(const DrawnMenus&) = delete;
  ~DrawnMenus() = default;  // its drawings take their menu bars off the windows still showing them

  std::shared_ptr<CommandIds> ids = std::make_shared<CommandIds>();
  std::map<HWND, DrawingPtr> bars;  // each window's menu bar
  std::map<const Image*, std::weak_ptr<MenuBitmap>> bitmaps;
  // Menu bars a chosen command came from, kept until the message loop's next turn: a command
  // that came through TranslateAcceleratorW may redraw the menus while that call still holds
  // the old bar's table.
  std::vector<DrawingPtr> retired;
  // One of our pop-ups is open. Windows shows one pop-up at a time in a thread (Wine would nest a
  // second one); the page's calls run inside the open menu's loop.
  bool tracking = false;
};

// Draws `menu` (none: an empty menu): a window's menu bar when `bar_of` names the window, else a
// pop-up. Predefined items act on the window labelled `window_label`.
DrawingPtr draw_menu(State& state, const std::shared_ptr<MenuNode>& menu, const std::string& window_label,
                     HWND bar_of = nullptr);
// Shows a pop-up drawing at `at` (screen pixels) over `owner` and carries out what is chosen:
// a predefined item's own action, or the page's item (a check item flips) and MENU_EVENT.
// Windows' menus are modal: this returns once the menu is closed. The error says why it could not
// be shown.
Expected<void> track_popup(State& state, const DrawingPtr& drawing, HWND owner, POINT at);

}  // namespace velnor::shell::win32::builtin
