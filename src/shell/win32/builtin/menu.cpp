// Drawing the menu area's trees as Win32 menus: a window's menu bar (with its keyboard
// accelerators), pop-ups over a window and the tray icons' menus, drawn again from the tree
// whenever it changes, and what choosing an entry does.
#include <algorithm>
#include <cctype>
#include <utility>

#include "base/wide_text.hpp"
#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/builtin/drawn_menus.hpp"

namespace velnor::shell::win32::builtin {

WORD CommandIds::take() {
  if (live_ == used_.size()) return 0;
  // In turn through the range: the id given back longest ago comes round first.
  while (used_[next_]) next_ = (next_ + 1) % used_.size();
  used_[next_] = true;
  ++live_;
  const auto id = static_cast<WORD>(FIRST + next_);
  next_ = (next_ + 1) % used_.size();
  return id;
}

void CommandIds::give_back(WORD id) {
  if (id < FIRST || id > LAST || !used_[id - FIRST]) return;
  used_[id - FIRST] = false;
  --live_;
}

MenuBitmap::~MenuBitmap() {
  if (handle) DeleteObject(handle);
}

MenuDrawing::~MenuDrawing() {
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
  // A window destroys its menu bar, submenus and all, when it is destroyed itself.
  const bool gone_with_window = bar_of_ && !IsWindow(bar_of_);
  if (menu_ && !gone_with_window) {
    if (bar_of_ && GetMenu(bar_of_) == menu_) {
      SetMenu(bar_of_, nullptr);
      DrawMenuBar(bar_of_);
    }
    DestroyMenu(menu_);  // with its submenus
  }
  for (const auto& entry : commands_) ids_->give_back(entry.first);
}

const MenuCommand* MenuDrawing::command(UINT id) const {
  if (id > 0xFFFF) return nullptr;
  auto it = commands_.find(static_cast<WORD>(id));
  return it == commands_.end() ? nullptr : &it->second;
}

WORD MenuDrawing::add_command(MenuCommand command) {
  const WORD id = ids_->take();
  if (id != 0) commands_.emplace(id, std::move(command));
  return id;
}

void MenuDrawing::make_accelerator_table() {
  if (accelerator_entries_.empty()) return;
  accelerators_ = CreateAcceleratorTableW(accelerator_entries_.data(), static_cast<int>(accelerator_entries_.size()));
}

namespace {

DrawnMenus& drawn(State& state) {
  if (!state.menus) state.menus = std::make_unique<DrawnMenus>();
  return *state.menus;
}

// A named key's virtual key and the name Windows shows for it.
struct NamedVirtualKey {
  NamedKey key;
  WORD virtual_key;
  std::wstring_view shown;
};
constexpr NamedVirtualKey NAMED_KEYS[] = {
    {NamedKey::enter, VK_RETURN, L"Enter"},    {NamedKey::space, VK_SPACE, L"Space"},
    {NamedKey::tab, VK_TAB, L"Tab"},           {NamedKey::backspace, VK_BACK, L"Backspace"},
    {NamedKey::delete_key, VK_DELETE, L"Del"}, {NamedKey::escape, VK_ESCAPE, L"Esc"},
    {NamedKey::insert, VK_INSERT, L"Ins"},     {NamedKey::home, VK_HOME, L"Home"},
    {NamedKey::end, VK_END, L"End"},           {NamedKey::page_up, VK_PRIOR, L"PgUp"},
    {NamedKey::page_down, VK_NEXT, L"PgDn"},   {NamedKey::up, VK_UP, L"Up"},
    {NamedKey::down, VK_DOWN, L"Down"},        {NamedKey::left, VK_LEFT, L"Left"},
    {NamedKey::right, VK_RIGHT, L"Right"},
};

// Punctuation with a virtual key of its own on every layout.
struct FixedPunctuation {
  char typed;
  WORD virtual_key;
  std::wstring_view shown;
};
constexpr FixedPunctuation FIXED_PUNCTUATION[] = {
    {'+', VK_OEM_PLUS, L"Plus"},
    {'-', VK_OEM_MINUS, L"Minus"},
    {',', VK_OEM_COMMA, L","},
    {'.', VK_OEM_PERIOD, L"."},
};

struct Key {
  WORD virtual_key = 0;  // 0: not on this keyboard
  BYTE needs = 0;        // modifiers the layout needs to type it (FSHIFT, FCONTROL, FALT)
  std::wstring shown;
};

// The virtual key where it is the same on every keyboard layout, else the key that types the
// character on the user's layout; and the name Windows shows.
std::optional<Key> key_of(const Accelerator& chord) {
  if (chord.function) {
    return Key{static_cast<WORD>(VK_F1 + chord.function - 1), 0, L"F" + std::to_wstring(chord.function)};
  }
  if (chord.named != NamedKey::none) {
    for (const auto& named : NAMED_KEYS) {
      if (named.key == chord.named) return Key{named.virtual_key, 0, std::wstring(named.shown)};
    }
    return std::nullopt;
  }
  const auto c = static_cast<unsigned char>(chord.character);
  if (std::isalnum(c)) {
    // Letters and the digits of the top row are their own virtual keys, in upper case.
    const auto upper = static_cast<wchar_t>(std::toupper(c));
    return Key{static_cast<WORD>(upper), 0, std::wstring(1, upper)};
  }
  for (const auto& fixed : FIXED_PUNCTUATION) {
    if (fixed.typed == chord.character) return Key{fixed.virtual_key, 0, std::wstring(fixed.shown)};
  }
  // A lone '&' would mark a mnemonic in the menu's text.
  Key key{0, 0, chord.character == '&' ? L"&&" : std::wstring(1, static_cast<wchar_t>(c))};
  const SHORT found = VkKeyScanW(static_cast<wchar_t>(c));
  const BYTE shifts = HIBYTE(found);
  // -1: the layout has no key for it; the higher bits are states an accelerator cannot ask for.
  if (found != -1 && (shifts & ~0x7) == 0) {
    key.virtual_key = LOBYTE(found);
    key.needs =
        static_cast<BYTE>(((shifts & 1) ? FSHIFT : 0) | ((shifts & 2) ? FCONTROL : 0) | ((shifts & 4) ? FALT : 0));
  }
  return key;
}

struct KeyBinding {
  std::wstring text;           // as the menu shows it: "Ctrl+Shift+Q"
  std::optional<ACCEL> entry;  // its cmd left 0; none where Windows cannot bind it
};

std::optional<KeyBinding> key_binding(const Accelerator& chord) {
  auto key = key_of(chord);
  if (!key) return std::nullopt;
  // CmdOrCtrl is Ctrl here: Windows has no Command key.
  const bool control = chord.primary || chord.control;
  KeyBinding binding;
  // Modifiers in the order Windows writes them: Win, Ctrl, Alt, Shift.
  if (chord.super) binding.text += L"Win+";
  if (control) binding.text += L"Ctrl+";
  if (chord.alt) binding.text += L"Alt+";
  if (chord.shift) binding.text += L"Shift+";
  binding.text += key->shown;
  // The Windows key belongs to the shell: it opens the Start menu and its combinations are the
  // system's own, and an accelerator table has no flag for it. Such an item shows its keys but
  // binds nothing.
  if (chord.super || key->virtual_key == 0) return binding;
  ACCEL entry{};
  entry.fVirt = static_cast<BYTE>(FVIRTKEY | key->needs | (control ? FCONTROL : 0) | (chord.shift ? FSHIFT : 0) |
                                  (chord.alt ? FALT : 0));
  entry.key = key->virtual_key;
  binding.entry = entry;
  return binding;
}

// A tab in the text would start the accelerator's column.
std::wstring menu_text(std::string_view written) {
  std::string text = read_menu_text(written).marked('&');
  std::replace(text.begin(), text.end(), '\t', ' ');
  return widen(text);
}

std::shared_ptr<MenuBitmap> menu_bitmap(DrawnMenus& menus, const std::shared_ptr<Image>& image, int size) {
  auto& slot = menus.bitmaps[image.get()];
  if (auto known = slot.lock(); known && known->size == size && known->image.lock() == image) return known;
  HBITMAP handle = bitmap_from_image(*image, size, size);
  if (!handle) return nullptr;
  auto made = std::make_shared<MenuBitmap>(image, size, handle);
  slot = made;
  return made;
}

struct Painter {
  State& state;
  MenuDrawing& drawing;
  const std::string& window_label;
  bool binds_keys;  // a menu bar: its accelerators work while its window has the focus
  int icon_size;
};

bool is_macos_only(Predefined item) {
  switch (item) {
    case Predefined::hide:
    case Predefined::hide_others:
    case Predefined::show_all:
    case Predefined::services:
    case Predefined::bring_all_to_front:
    case Predefined::none: return true;
    default: return false;
  }
}

void fill(Painter& p, HMENU into, const MenuNode& container, std::size_t level, bool reachable);

// One entry at the end of `into`; false when nothing was drawn for it. `level` is the entry's
// own level, the menu itself being the first; `reachable` says whether every submenu above it
// is enabled: only then may its accelerator act.
bool add_entry(Painter& p, HMENU into, UINT position, const std::shared_ptr<MenuNode>& node, std::size_t level,
               bool reachable) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  info.fType = MFT_STRING;
  info.fState = node->enabled ? MFS_ENABLED : MFS_DISABLED;
  std::wstring text = menu_text(node->text);
  bool clickable = true;
  switch (node->menu_kind()) {
    case MenuKind::menu: return false;  // never a child; refused when inserted
    case MenuKind::predefined:
      if (node->predefined == Predefined::separator) {
        info.fType = MFT_SEPARATOR;
        info.fState = MFS_ENABLED;
        return InsertMenuItemW(into, position, TRUE, &info) != 0;
      }
      if (is_macos_only(node->predefined)) return false;  // the macOS application menu's own
      break;
    case MenuKind::submenu: {
      clickable = false;
      // The tree is bounded where items go in; the bound is kept here too, as drawing recurses.
      HMENU submenu = level < MAX_MENU_DEPTH ? CreatePopupMenu() : nullptr;
      if (submenu) {
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = submenu;
      }
      break;
    }
    case MenuKind::check:
      if (node->checked) info.fState |= MFS_CHECKED;
      break;
    case MenuKind::item:
    case MenuKind::icon: break;
  }
  if (clickable) {
    const WORD id = p.drawing.add_command({node, p.window_label});
    info.fMask |= MIIM_ID;
    info.wID = id;
    if (id == 0) info.fState |= MFS_DISABLED;  // every id is taken: shown, but it cannot be chosen
    if (node->accelerator) {
      if (auto binding = key_binding(*node->accelerator)) {
        text += L"\t" + binding->text;
        if (p.binds_keys && binding->entry && id != 0 && reachable && node->enabled) {
          binding->entry->cmd = id;
          p.drawing.add_accelerator(*binding->entry);
        }
      }
    }
  }
  if (node->menu_kind() == MenuKind::icon && node->icon) {
    if (auto bitmap = menu_bitmap(drawn(p.state), node->icon, p.icon_size)) {
      info.fMask |= MIIM_BITMAP;
      info.hbmpItem = bitmap->handle;
      p.drawing.keep(std::move(bitmap));
    }
  }
  info.fMask |= MIIM_STRING;
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!InsertMenuItemW(into, position, TRUE, &info)) {
    if (info.hSubMenu) DestroyMenu(info.hSubMenu);
    return false;
  }
  // Filled once in place: Wine refuses to insert a submenu that already holds a deep tree.
  if (info.hSubMenu) fill(p, info.hSubMenu, *node, level, reachable && node->enabled);
  return true;
}

void fill(Painter& p, HMENU into, const MenuNode& container, std::size_t level, bool reachable) {
  UINT position = 0;
  for (const auto& child : container.children()) {
    if (add_entry(p, into, position, child, level + 1, reachable)) ++position;
  }
}

// By value: choosing may draw the menus again, and the drawing that held the command with them.
void choose(State& state, MenuCommand command) {  // NOLINT(performance-unnecessary-value-param)
  auto node = command.node.lock();
  if (node && choose_menu_item(state, *node, command.window_label)) state.draw_menus();
}

int menu_icon_size() {
  const int size = GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : 16;
}

}  // namespace

DrawingPtr draw_menu(State& state, const std::shared_ptr<MenuNode>& menu, const std::string& window_label,
                     HWND bar_of) {
  HMENU handle = bar_of ? CreateMenu() : CreatePopupMenu();
  if (!handle) return nullptr;
  auto drawing = std::make_shared<MenuDrawing>(drawn(state).ids, handle, bar_of);
  if (menu) {
    Painter painter{state, *drawing, window_label, bar_of != nullptr, menu_icon_size()};
    fill(painter, handle, *menu, 1, true);
  }
  drawing->make_accelerator_table();
  return drawing;
}

Expected<void> track_popup(State& state, const DrawingPtr& drawing, HWND owner, POINT at) {
  auto alive = state.self();  // the menu's loop runs the page's calls too
  auto& menus = drawn(state);
  if (menus.tracking) return fail("another menu is open");
  menus.tracking = true;
  // A pop-up closes on a click elsewhere only while its owner is the foreground window.
  SetForegroundWindow(owner);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  SetLastError(ERROR_SUCCESS);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(drawing->menu(), TPM_RETURNCMD | TPM_RIGHTBUTTON | align, at.x, at.y, owner, nullptr));
  const DWORD error = GetLastError();
  menus.tracking = false;
  // Without a message in between, the owner's next click after the menu is lost (documented for
  // notification icons' menus, whose owner is a hidden window).
  PostMessageW(owner, WM_NULL, 0, 0);
  if (chosen == 0) {
    if (error == ERROR_POPUP_ALREADY_ACTIVE) return fail("another menu is open");
    return {};  // dismissed
  }
  if (const MenuCommand* command = drawing->command(chosen)) choose(state, *command);
  return {};
}

void State::draw_menus() {
  auto& menus = drawn(*this);
  std::erase_if(menus.bitmaps, [](const auto& entry) { return entry.second.expired(); });
  std::map<HWND, DrawingPtr> bars;
  for (auto* each : windows.all()) {
    HWND window = native_of<win32::NativeWindow>(*each).window;
    if (!window) continue;
    auto own = window_menus.find(each->label);
    const auto& menu = own != window_menus.end() ? own->second : app_menu;
    if (!menu) continue;
    auto drawing = draw_menu(*this, menu, each->label, window);
    if (!drawing || !SetMenu(window, drawing->menu())) continue;
    DrawMenuBar(window);
    bars[window] = std::move(drawing);
  }
  // The bars replaced go now; a window left without one loses it with its drawing.
  std::swap(menus.bars, bars);
  bars.clear();
  for (auto& [id, tray] : trays) tray->redraw_menu();
}

Expected<void> State::popup_menu(const std::shared_ptr<MenuNode>& menu, shell::builtin::NativeWindow& over,
                                 std::optional<Point> at) {
  HWND window = native_of<win32::NativeWindow>(over).window;
  if (!IsWindowVisible(window)) return fail("the window is not shown");
  POINT point{};
  if (at) {
    // Physical pixels of the client area: the process is per-monitor aware.
    point = {at->x, at->y};
    ClientToScreen(window, &point);
  } else if (!GetCursorPos(&point)) {
    return fail("cannot find the pointer: " + system_error_text(GetLastError()));
  }
  auto drawing = draw_menu(*this, menu, over.label);
  if (!drawing) return fail("cannot make the menu: " + system_error_text(GetLastError()));
  return track_popup(*this, drawing, window, point);
}

bool on_menu_command(State& state, HWND window, WORD id) {
  auto& menus = drawn(state);
  auto bar = menus.bars.find(window);
  if (bar == menus.bars.end()) return false;
  DrawingPtr drawing = bar->second;
  const MenuCommand* command = drawing->command(id);
  if (!command) return false;
  menus.retired.push_back(drawing);
  choose(state, *command);
  return true;
}

HACCEL menu_accelerators(State& state, HWND window) {
  auto& menus = drawn(state);
  // The loop's next turn: no TranslateAcceleratorW call is using a retired table any more.
  menus.retired.clear();
  auto bar = menus.bars.find(window);
  return bar == menus.bars.end() ? nullptr : bar->second->accelerators();
}

}  // namespace velnor::shell::win32::builtin
