// The menu and tray areas on Win32, through the bridge as the page calls them: what was drawn is
// read back from Windows itself (the window's menu
// bar, its accelerator table, the pop-ups while they are open, what the shell was handed for a
// tray icon), and choices are made the ways Windows makes them (WM_COMMAND, the menu's own
// keyboard loop, the shell's callback message).
#include <windowsx.h>

#include <functional>
#include <string>
#include <vector>

#include "builtin_file_menu.hpp"
#include "builtin_win32_fixture.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/win32/builtin/tray.hpp"

namespace velnor::test {
namespace {

namespace builtin = shell::win32::builtin;

struct Entry {
  std::wstring text;
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  HBITMAP bitmap = nullptr;
};

std::vector<Entry> entries(HMENU menu) {
  std::vector<Entry> out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    info.cch = 256;
    EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) << i;
    out.push_back({text, info.fType, info.fState, info.wID, info.hSubMenu, info.hbmpItem});
  }
  return out;
}

std::vector<std::wstring> texts(HMENU menu) {
  std::vector<std::wstring> out;
  for (const auto& e : entries(menu)) out.push_back(e.text);
  return out;
}

// Whether `check` holds once the window manager has answered: under X it carries out a window's
// maximising and moving in its own time, which on a loaded machine of two cores took over 3 s. The
// check is asked every 20 ms, so a generous bound costs nothing where the answer comes.
bool eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 1000; ++i) {
    pump();
    if (check()) return true;
    Sleep(20);
  }
  return false;
}

bool same_accel(const ACCEL& a, const ACCEL& b) { return a.fVirt == b.fVirt && a.key == b.key && a.cmd == b.cmd; }

// The payloads of `event` handed to a view, in order.
std::vector<Json> payloads(const TestView& view, std::string_view event) {
  std::vector<Json> out;
  for (const auto& text : view.delivered) {
    for (const auto& delivery : Json::parse(text)) {
      if (delivery["event"] == event) out.push_back(delivery["payload"]);
    }
  }
  return out;
}

// A shown window of this thread of the system's class `name`: "#32768" a pop-up menu, "#32770" a
// dialog box.
HWND shown_window_of_class(const wchar_t* name) {
  struct Search {
    const wchar_t* name;
    HWND found = nullptr;
  } search{name};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring_view(name) != s->name || !IsWindowVisible(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND shown_popup() { return shown_window_of_class(L"#32768"); }

// What a test does with a modal window (a pop-up menu, a message box) once it is open: a timer
// of this thread, run by the modal window's own loop, looks at it and then closes it or makes a
// choice in it.
class WhenShown {
 public:
  // `act` gets the window once found and says whether it is done with it.
  WhenShown(std::function<HWND()> find, std::function<void(HWND)> act) : find_(std::move(find)), act_(std::move(act)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 30, tick);
  }
  ~WhenShown() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool seen() const { return seen_; }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    WhenShown* self = current_;
    if (!self || self->seen_) return;
    HWND window = self->find_();
    if (!window) return;
    self->seen_ = true;
    self->act_(window);
  }
  static inline WhenShown* current_ = nullptr;
  std::function<HWND()> find_;
  std::function<void(HWND)> act_;
  UINT_PTR timer_ = 0;
  bool seen_ = false;
};

// A pop-up menu as it was seen open: its entries and where it stood.
struct SeenPopup {
  std::vector<std::wstring> texts;
  RECT place{};
};

// Reads the pop-up once it shows, then closes it (`pick` < 0) or chooses its `pick`th entry with
// the keyboard, as a user would: Down selects the first entry, each further Down the next.
std::unique_ptr<WhenShown> watch_popup(SeenPopup& seen, int pick = -1) {
  return std::make_unique<WhenShown>(shown_popup, [&seen, pick](HWND popup) {
    auto* menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    if (menu) seen.texts = texts(menu);
    GetWindowRect(popup, &seen.place);
    if (pick < 0) {
      EndMenu();
      return;
    }
    for (int i = 0; i <= pick; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  });
}

class MenuTray : public BuiltinWin32 {
 protected:
  // The areas' state lives for the whole program; menus and trays left by one test would show in
  // the next one's windows.
  void SetUp() override {
    forget_menus();
    BuiltinWin32::SetUp();
  }
  void TearDown() override {
    forget_menus();
    BuiltinWin32::TearDown();
  }
  static void forget_menus() {
    state().window_menus.clear();
    state().app_menu.reset();
    std::vector<std::shared_ptr<shell::builtin::TrayIcon>> trays;
    for (auto& [id, tray] : state().trays) trays.push_back(tray);
    for (auto& tray : trays) tray->remove();
    state().draw_menus();
  }

  static std::vector<ACCEL> accelerators(HWND window) {
    HACCEL table = builtin::menu_accelerators(state(), window);
    if (!table) return {};
    std::vector<ACCEL> out(static_cast<std::size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
    CopyAcceleratorTableW(table, out.data(), static_cast<int>(out.size()));
    return out;
  }

  // The file menu, in a menu bar of its own; [file, bar].
  static std::pair<Json, Json> file_menu() {
    Json file = ok("menu.new", file_menu_args());
    Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {file[0]}}}}});
    return {file, bar};
  }

  static std::shared_ptr<builtin::Win32TrayIcon> tray(const std::string& id) {
    auto it = state().trays.find(id);
    return it == state().trays.end() ? nullptr : std::dynamic_pointer_cast<builtin::Win32TrayIcon>(it->second);
  }

  // Whether the shell holds the icon: it takes a change only of an icon it has.
  static bool shell_has(UINT id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = state().tray_window;
    data.uID = id;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"probe");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
  }

  // The shell telling the tray window of an event on icon `id` at (x, y), as version 4 does.
  static void shell_event(UINT id, UINT event, int x = 300, int y = 200) {
    PostMessageW(state().tray_window, builtin::TRAY_CALLBACK_MESSAGE, MAKEWPARAM(x, y), MAKELPARAM(event, id));
    pump();
  }
};

TEST_F(MenuTray, MenusBuildEditAndInstall) {
  auto [file, bar] = file_menu();
  ASSERT_TRUE(file.is_array());
  ASSERT_TRUE(bar.is_array());
  Json wrap = ok("menu.get", {{"rid", bar[0]}, {"id", "wrap"}});

  // Installed, it is the window's menu bar: the page's '&' is Windows' own mnemonic mark, the
  // accelerator follows a tab, and the check item, the separator and the submenu are Windows'.
  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", bar[0]}}), nullptr);
  HMENU menubar = GetMenu(hwnd());
  ASSERT_NE(menubar, nullptr);
  auto top = entries(menubar);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].text, L"&File");
  ASSERT_NE(top[0].submenu, nullptr);
  auto drawn = entries(top[0].submenu);
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].text, L"Open\tCtrl+O");
  EXPECT_EQ(drawn[1].text, L"Wrap");
  EXPECT_TRUE(drawn[1].state & MFS_CHECKED);
  EXPECT_FALSE(drawn[0].state & (MFS_CHECKED | MFS_DISABLED));
  EXPECT_TRUE(drawn[2].type & MFT_SEPARATOR);
  EXPECT_EQ(drawn[3].text, L"Quit Velnor");
  EXPECT_NE(drawn[0].id, drawn[1].id);
  // Its accelerators: Ctrl+O chooses Open.
  auto table = accelerators(hwnd());
  ASSERT_EQ(table.size(), 1u);
  EXPECT_TRUE(same_accel(table[0], ACCEL{FVIRTKEY | FCONTROL, 'O', static_cast<WORD>(drawn[0].id)}));

  // Choosing an item from the bar (the WM_COMMAND Windows sends) raises the menu event.
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 9}});
  view().delivered.clear();
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(drawn[0].id, 0), 0);
  EXPECT_EQ(payloads(view(), "velnor://menu-event"), std::vector<Json>{"open"});
  // A check item flips, and the bar is drawn again to say so.
  view().delivered.clear();
  EXPECT_TRUE(builtin::on_menu_command(state(), hwnd(), static_cast<WORD>(drawn[1].id)));
  EXPECT_EQ(payloads(view(), "velnor://menu-event"), std::vector<Json>{"wrap"});
  EXPECT_EQ(ok("menu.is_checked", {{"rid", wrap[0]}}), false);
  auto redrawn = entries(entries(GetMenu(hwnd()))[0].submenu);
  EXPECT_FALSE(redrawn[1].state & MFS_CHECKED);
  // The ids of the bar drawn before are no one's now; nor is an id the window never showed.
  EXPECT_FALSE(builtin::on_menu_command(state(), hwnd(), static_cast<WORD>(drawn[0].id)));
  EXPECT_FALSE(builtin::on_menu_command(state(), hwnd(), 7));

  // Edits show in the installed bar; a disabled item binds no key.
  Json open_item = ok("menu.get", {{"rid", bar[0]}, {"id", "open"}});
  ok("menu.set_text", {{"rid", open_item[0]}, {"text", "Open…"}});
  ok("menu.set_enabled", {{"rid", open_item[0]}, {"enabled", false}});
  redrawn = entries(entries(GetMenu(hwnd()))[0].submenu);
  EXPECT_EQ(redrawn[0].text, L"Open…\tCtrl+O");
  EXPECT_TRUE(redrawn[0].state & MFS_DISABLED);
  EXPECT_TRUE(accelerators(hwnd()).empty());
  view().delivered.clear();
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(redrawn[0].id, 0), 0);
  EXPECT_TRUE(payloads(view(), "velnor://menu-event").empty());

  Json removed = ok("menu.remove_at", {{"rid", file[0]}, {"position", 2}});
  EXPECT_EQ(removed[1], "predefined");
  EXPECT_EQ(ok("menu.items", {{"rid", file[0]}}).size(), 3u);
  EXPECT_EQ(entries(entries(GetMenu(hwnd()))[0].submenu).size(), 3u);
  ok("menu.insert", {{"rid", file[0]}, {"items", {removed}}, {"position", 0}});
  EXPECT_TRUE(entries(entries(GetMenu(hwnd()))[0].submenu)[0].type & MFT_SEPARATOR);
  ok("menu.remove", {{"rid", file[0]}, {"item", removed}});
  ok("menu.prepend", {{"rid", file[0]}, {"items", {{{"text", "First"}}}}});
  EXPECT_EQ(entries(entries(GetMenu(hwnd()))[0].submenu)[0].text, L"First");

  Json defaults = ok("menu.create_default");
  EXPECT_EQ(ok("menu.items", {{"rid", defaults[0]}}).size(), 5u);
  EXPECT_EQ(ok("menu.set_as_help_menu", {{"rid", defaults[0]}}), nullptr);
  SeenPopup seen;
  auto watch = watch_popup(seen);
  EXPECT_EQ(ok("menu.popup", {{"rid", defaults[0]}, {"at", {{"x", 10}, {"y", 10}}}}), nullptr);
  EXPECT_TRUE(watch->seen());
  EXPECT_EQ(seen.texts, (std::vector<std::wstring>{L"&File", L"&Edit", L"&View", L"&Window", L"&Help"}));
  // Replacing the window's menu answers the one it replaced.
  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", defaults[0]}})[0], bar[0]);
  EXPECT_EQ(texts(GetMenu(hwnd())), (std::vector<std::wstring>{L"&File", L"&Edit", L"&View", L"&Window", L"&Help"}));
}

// A window's own menu bar, else the application menu; none when there is neither.
TEST_F(MenuTray, MenuBarsAreTheWindowsOwnElseTheApplicationMenu) {
  add_window("second", 300, 200);
  EXPECT_EQ(GetMenu(hwnd()), nullptr);
  Json app = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {{{"kind", "submenu"}, {"text", "&App"}}}}}}});
  Json own = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {{{"kind", "submenu"}, {"text", "&Own"}}}}}}});
  EXPECT_EQ(ok("menu.set_as_app_menu", {{"rid", app[0]}}), nullptr);
  EXPECT_EQ(texts(GetMenu(hwnd("main"))), std::vector<std::wstring>{L"&App"});
  EXPECT_EQ(texts(GetMenu(hwnd("second"))), std::vector<std::wstring>{L"&App"});
  ok("menu.set_as_window_menu", {{"rid", own[0]}, {"label", "second"}});
  EXPECT_EQ(texts(GetMenu(hwnd("main"))), std::vector<std::wstring>{L"&App"});
  EXPECT_EQ(texts(GetMenu(hwnd("second"))), std::vector<std::wstring>{L"&Own"});
  EXPECT_EQ(error_of("menu.set_as_window_menu", {{"rid", own[0]}, {"label", "nope"}}), "no window labelled \"nope\"");

  // The bar takes its room from the client area, as Windows' menu bars do.
  RECT client{};
  GetClientRect(hwnd("main"), &client);
  EXPECT_LT(client.bottom, 480);

  // Without an application menu the window of its own keeps its bar; the other has none.
  state().app_menu.reset();
  state().draw_menus();
  EXPECT_EQ(GetMenu(hwnd("main")), nullptr);
  EXPECT_EQ(texts(GetMenu(hwnd("second"))), std::vector<std::wstring>{L"&Own"});
}

// How the page's texts and accelerators look and bind on Windows.
TEST_F(MenuTray, TextsAndAcceleratorsAreWindows) {
  struct Case {
    const char* text;
    const char* accelerator;
    const wchar_t* shown;
    BYTE flags;  // 0: nothing bound
    WORD key;
  };
  const Case cases[] = {
      {"&Save", "CmdOrCtrl+S", L"&Save\tCtrl+S", FVIRTKEY | FCONTROL, 'S'},
      {"Save && Quit", "CmdOrCtrl+Shift+Q", L"Save && Quit\tCtrl+Shift+Q", FVIRTKEY | FCONTROL | FSHIFT, 'Q'},
      {"A&b&c", "Alt+F5", L"A&b&&c\tAlt+F5", FVIRTKEY | FALT, VK_F5},  // one mnemonic, as elsewhere
      {"end&", "Shift+PageDown", L"end&&\tShift+PgDn", FVIRTKEY | FSHIFT, VK_NEXT},
      {"Tab\there", "F24", L"Tab here\tF24", FVIRTKEY, VK_F24},
      {"Zoom in", "CmdOrCtrl+Plus", L"Zoom in\tCtrl+Plus", FVIRTKEY | FCONTROL, VK_OEM_PLUS},
      {"Zoom in too", "Ctrl++", L"Zoom in too\tCtrl+Plus", FVIRTKEY | FCONTROL, VK_OEM_PLUS},
      {"Back", "Alt+Left", L"Back\tAlt+Left", FVIRTKEY | FALT, VK_LEFT},
      {"Done", "Ctrl+Enter", L"Done\tCtrl+Enter", FVIRTKEY | FCONTROL, VK_RETURN},
      {"Digit", "Ctrl+Alt+7", L"Digit\tCtrl+Alt+7", FVIRTKEY | FCONTROL | FALT, '7'},
      // Punctuation is found on the keyboard layout (US here): '/' has a key of its own, '&' is
      // Shift+7.
      {"Help", "Ctrl+/", L"Help\tCtrl+/", FVIRTKEY | FCONTROL, VK_OEM_2},
      {"And", "Ctrl+&", L"And\tCtrl+&&", FVIRTKEY | FCONTROL | FSHIFT, '7'},
      // The Windows key is the shell's: shown, never bound.
      {"Search", "Super+K", L"Search\tWin+K", 0, 0},
      {"Nothing", "", L"Nothing", 0, 0},
  };
  Json items = Json::array();
  for (const auto& c : cases) items.push_back({{"text", c.text}, {"accelerator", c.accelerator}});
  Json sub = ok("menu.new", {{"kind", "submenu"}, {"options", {{"text", "&Keys"}, {"items", items}}}});
  Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {sub[0]}}}}});
  ok("menu.set_as_window_menu", {{"rid", bar[0]}});
  auto drawn = entries(entries(GetMenu(hwnd()))[0].submenu);
  ASSERT_EQ(drawn.size(), std::size(cases));
  std::vector<ACCEL> expected;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].text, cases[i].shown) << cases[i].accelerator;
    if (cases[i].flags) expected.push_back({cases[i].flags, cases[i].key, static_cast<WORD>(drawn[i].id)});
  }
  auto table = accelerators(hwnd());
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(same_accel(table[i], expected[i]))
        << i << ": " << int(table[i].fVirt) << " " << table[i].key << " " << table[i].cmd << " expected "
        << int(expected[i].fVirt) << " " << expected[i].key << " " << expected[i].cmd;
  }
  // Items in a disabled submenu cannot be reached, so their keys are not bound.
  ok("menu.set_enabled", {{"rid", sub[0]}, {"enabled", false}});
  EXPECT_TRUE(entries(GetMenu(hwnd()))[0].state & MFS_DISABLED);
  EXPECT_TRUE(accelerators(hwnd()).empty());
}

// Submenus to the depth bound, an item shared by two menus (an id for each place), and icon items
// with a 32-bit premultiplied bitmap.
TEST_F(MenuTray, SubmenusSharedItemsAndIcons) {
  auto nested = [](std::size_t levels) {
    Json options = {{"text", "leaf"}};
    for (std::size_t i = 1; i < levels; ++i) options = {{"kind", "submenu"}, {"text", "down"}, {"items", {options}}};
    return Json{{"kind", "menu"}, {"options", {{"items", options["items"]}}}};
  };
  Json deepest = ok("menu.new", nested(shell::builtin::MAX_MENU_DEPTH));
  ok("menu.set_as_window_menu", {{"rid", deepest[0]}});
  HMENU at = GetMenu(hwnd());
  for (std::size_t level = 2; level < shell::builtin::MAX_MENU_DEPTH; ++level) {
    ASSERT_EQ(GetMenuItemCount(at), 1) << level;
    at = GetSubMenu(at, 0);
    ASSERT_NE(at, nullptr) << level;
  }
  EXPECT_EQ(texts(at), std::vector<std::wstring>{L"leaf"});

  // A half-transparent orange pixel: premultiplied BGRA.
  Json image = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {200, 100, 50, 128}}});
  Json shared = ok("menu.new", {{"kind", "item"}, {"options", {{"id", "shared"}, {"text", "Shared"}}}});
  Json one = ok("menu.new", {{"kind", "submenu"}, {"options", {{"text", "One"}, {"items", {shared[0]}}}}});
  Json two = ok("menu.new",
                {{"kind", "submenu"},
                 {"options",
                  {{"text", "Two"},
                   {"items", {shared[0], {{"kind", "icon"}, {"id", "pic"}, {"text", "Picture"}, {"icon", image}}}}}}});
  Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {one[0], two[0]}}}}});
  ok("menu.set_as_window_menu", {{"rid", bar[0]}});
  auto top = entries(GetMenu(hwnd()));
  ASSERT_EQ(top.size(), 2u);
  auto first = entries(top[0].submenu);
  auto second = entries(top[1].submenu);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(first[0].id, second[0].id);
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 4}});
  view().delivered.clear();
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(first[0].id, 0), 0);
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(second[0].id, 0), 0);
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(second[1].id, 0), 0);
  EXPECT_EQ(payloads(view(), "velnor://menu-event"), (std::vector<Json>{"shared", "shared", "pic"}));

  ASSERT_NE(second[1].bitmap, nullptr);
  DIBSECTION dib{};
  ASSERT_EQ(GetObjectW(second[1].bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(dib.dsBm.bmWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(dib.dsBm.bmHeight, GetSystemMetrics(SM_CXSMICON));
  const auto* pixel = static_cast<const BYTE*>(dib.dsBm.bmBits);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{25, 50, 100, 128}));
}

// Pop-ups: shown where the page says (its window's client pixels) or at the pointer, a choice is a
// click, and a window that is not there or not shown is refused as on Linux.
TEST_F(MenuTray, PopupsChooseAndRefuse) {
  Json menu = ok("menu.new", {{"kind", "menu"},
                              {"options",
                               {{"items",
                                 {{{"id", "check"}, {"text", "&Check"}, {"checked", false}},
                                  {{"id", "plain"}, {"text", "&Plain"}},
                                  {{"item", "Copy"}}}}}}});
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 2}});

  // At (25, 40) of the client area: the menu's corner is there on the screen.
  SeenPopup seen;
  {
    auto watch = watch_popup(seen);
    EXPECT_EQ(ok("menu.popup", {{"rid", menu[0]}, {"at", {{"x", 25}, {"y", 40}}}}), nullptr);
    EXPECT_TRUE(watch->seen());
  }
  EXPECT_EQ(seen.texts, (std::vector<std::wstring>{L"&Check", L"&Plain", L"Copy"}));
  POINT corner{25, 40};
  ClientToScreen(hwnd(), &corner);
  EXPECT_EQ(seen.place.left, corner.x);
  EXPECT_EQ(seen.place.top, corner.y);
  EXPECT_TRUE(payloads(view(), "velnor://menu-event").empty());  // dismissed: nothing chosen

  // At the pointer.
  SetCursorPos(400, 300);
  POINT cursor{};
  GetCursorPos(&cursor);
  {
    auto watch = watch_popup(seen);
    EXPECT_EQ(ok("menu.popup", {{"rid", menu[0]}}), nullptr);
    EXPECT_TRUE(watch->seen());
  }
  EXPECT_EQ(seen.place.left, cursor.x);
  EXPECT_EQ(seen.place.top, cursor.y);

  // Chosen with the keyboard in the menu's own loop: the check item flips and says so; a
  // predefined item does its own job in the window.
  struct Choice {
    int pick;
    std::vector<Json> events;
    bool checked;
    std::size_t edits;
  };
  const Choice choices[] = {
      {0, {"check"}, true, 0}, {1, {"plain"}, true, 0}, {0, {"check"}, false, 0}, {2, {}, false, 1}};
  Json check = ok("menu.get", {{"rid", menu[0]}, {"id", "check"}});
  for (const auto& c : choices) {
    view().delivered.clear();
    {
      auto watch = watch_popup(seen, c.pick);
      ok("menu.popup", {{"rid", menu[0]}, {"at", {{"x", 5}, {"y", 5}}}});
      EXPECT_TRUE(watch->seen());
    }
    EXPECT_EQ(payloads(view(), "velnor://menu-event"), c.events) << c.pick;
    EXPECT_EQ(ok("menu.is_checked", {{"rid", check[0]}}), c.checked) << c.pick;
    EXPECT_EQ(view().edits.size(), c.edits) << c.pick;
  }
  EXPECT_EQ(view().edits, std::vector<shell::builtin::Predefined>{shell::builtin::Predefined::copy});

  // A page's call made while a menu is open (its loop runs them) cannot open another.
  std::string nested;
  {
    WhenShown watch(shown_popup, [&](HWND) {
      // Should a second menu open all the same, this closes it, and the test fails without hanging.
      const UINT_PTR fallback = SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
      nested = error_of("menu.popup", {{"rid", menu[0]}});
      KillTimer(nullptr, fallback);
      EndMenu();
    });
    ok("menu.popup", {{"rid", menu[0]}});
    EXPECT_TRUE(watch.seen());
  }
  EXPECT_EQ(nested, "another menu is open");

  add_window("hidden", 200, 100);
  ShowWindow(hwnd("hidden"), SW_HIDE);
  EXPECT_EQ(error_of("menu.popup", {{"rid", menu[0]}, {"label", "hidden"}}), "the window is not shown");
}

// The predefined items do their job in the window they belong to.
TEST_F(MenuTray, PredefinedItemsActOnTheirWindow) {
  Json bar = ok("menu.new", {{"kind", "menu"},
                             {"options",
                              {{"items",
                                {{{"kind", "submenu"},
                                  {"text", "&Window"},
                                  {"items",
                                   {{{"item", "Undo"}},
                                    {{"item", "Redo"}},
                                    {{"item", "Cut"}},
                                    {{"item", "Copy"}},
                                    {{"item", "Paste"}},
                                    {{"item", "SelectAll"}},
                                    {{"item", "Minimize"}},
                                    {{"item", "Maximize"}},
                                    {{"item", "Fullscreen"}},
                                    {{"item", "CloseWindow"}},
                                    {{"item", "About"}},
                                    {{"item", "Hide"}},
                                    {{"item", "Services"}},
                                    {{"item", "Quit"}}}}}}}}}});
  ok("menu.set_as_app_menu", {{"rid", bar[0]}});
  // The macOS application menu's entries are not drawn.
  auto drawn = entries(entries(GetMenu(hwnd()))[0].submenu);
  ASSERT_EQ(drawn.size(), 12u);
  EXPECT_EQ(drawn[10].text, L"About Velnor");
  EXPECT_EQ(drawn[11].text, L"Quit Velnor");
  auto choose = [&](std::size_t index, std::string_view label = "main") {
    HWND window = hwnd(label);
    auto items = entries(entries(GetMenu(window))[0].submenu);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(items[index].id, 0), 0);
    pump();
  };
  using shell::builtin::Predefined;
  for (std::size_t i = 0; i < 6; ++i) choose(i);
  EXPECT_EQ(view().edits, (std::vector<Predefined>{Predefined::undo, Predefined::redo, Predefined::cut,
                                                   Predefined::copy, Predefined::paste, Predefined::select_all}));

  choose(7);
  EXPECT_TRUE(eventually([] { return IsZoomed(hwnd()) != 0; }));
  choose(7);
  EXPECT_TRUE(eventually([] { return !IsZoomed(hwnd()); }));
  RECT before{};
  GetWindowRect(hwnd(), &before);
  choose(8);
  EXPECT_TRUE(eventually([] { return ok("window.is_fullscreen") == true; }));
  choose(8);
  EXPECT_TRUE(eventually([] { return ok("window.is_fullscreen") == false; }));
  EXPECT_TRUE(eventually([&] {
    RECT after{};
    GetWindowRect(hwnd(), &after);
    return EqualRect(&before, &after) != 0;
  }));
  choose(6);
  EXPECT_TRUE(eventually([] { return IsIconic(hwnd()) != 0; }));
  ShowWindow(hwnd(), SW_RESTORE);

  // About: a task dialog of the program's words: its name, version, what it is, the service's
  // address (a link), copyright and licence, and one button of its own.
  std::wstring title, texts;
  {
    WhenShown box([] { return shown_window_of_class(L"#32770"); },
                  [&](HWND dialog) {
                    wchar_t text[1024] = {};
                    GetWindowTextW(dialog, text, 1024);
                    title = text;
                    EnumChildWindows(
                        dialog,
                        [](HWND child, LPARAM all) -> BOOL {
                          wchar_t each[1024] = {};
                          GetWindowTextW(child, each, 1024);
                          *reinterpret_cast<std::wstring*>(all) += std::wstring(each) + L"|";
                          return TRUE;
                        },
                        reinterpret_cast<LPARAM>(&texts));
                    // Its own button, pressed.
                    if (HWND close = FindWindowExW(dialog, nullptr, L"Button", L"Close"))
                      PostMessageW(close, BM_CLICK, 0, 0);
                    else
                      PostMessageW(dialog, WM_CLOSE, 0, 0);
                  });
    choose(10);
    EXPECT_TRUE(box.seen());
  }
  EXPECT_EQ(title, L"About Velnor");
  const std::string said = narrow(texts);
  for (const std::string& part :
       {std::string("Velnor|"), "Version " + std::string(config::APP_CONFIG.identity.version),
        std::string(config::APP_CONFIG.package.description), std::string(config::APP_CONFIG.frontend_location),
        std::string("Copyright © 2026 Velnor"), std::string("all rights reserved"), std::string("Close|")})
    EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;

  // Close Window closes its own window; Quit every window.
  add_window("second", 300, 200);
  add_window("third", 300, 200);
  state().draw_menus();  // as the backend does for a new window
  choose(9, "second");
  EXPECT_FALSE(IsWindow(hwnd("second")));
  EXPECT_TRUE(IsWindow(hwnd("main")));
  choose(11, "third");
  EXPECT_FALSE(IsWindow(hwnd("main")));
  EXPECT_FALSE(IsWindow(hwnd("third")));
}

// A key pressed in the window goes through its accelerator table to the item, as the backend's
// message loop does it.
TEST_F(MenuTray, AcceleratorKeysChooseItems) {
  auto [file, bar] = file_menu();
  ok("menu.set_as_window_menu", {{"rid", bar[0]}});
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 9}});
  SetForegroundWindow(hwnd());
  SetFocus(hwnd());
  pump();
  ASSERT_EQ(GetForegroundWindow(), hwnd()) << "the test's window must have the keyboard";
  view().delivered.clear();
  INPUT keys[4] = {};
  const WORD sequence[4][2] = {{VK_CONTROL, 0}, {'O', 0}, {'O', KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = sequence[i][0];
    keys[i].ki.dwFlags = sequence[i][1];
  }
  ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
  for (int i = 0; i < 50 && payloads(view(), "velnor://menu-event").empty(); ++i) {
    Sleep(20);
    pump();
  }
  EXPECT_EQ(payloads(view(), "velnor://menu-event"), std::vector<Json>{"open"});
}

TEST_F(MenuTray, TrayIcons) {
  Json icon = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 255}}});
  Json menu = ok("menu.create_default");
  Json made = ok("tray.new", {{"options",
                               {{"id", "status"},
                                {"tooltip", "Velnor is running"},
                                {"title", "3 due"},
                                {"tempDirPath", "C:\\Users\\Public\\tray"},
                                {"icon", icon},
                                {"menu", menu[0]}}}});
  ASSERT_TRUE(made.is_array());
  EXPECT_FALSE(call("tray.new", {{"options", {{"id", "status"}}}}));  // ids are unique: it takes a serial

  // What the shell was handed: the areas' tray window, the icon's serial, the image as a small
  // icon, the tooltip shown as the standard one, version 4 messages to the tray window.
  auto status = tray("status");
  ASSERT_TRUE(status);
  ASSERT_NE(state().tray_window, nullptr);
  EXPECT_TRUE(status->on_shell());
  EXPECT_TRUE(status->version_4());
  const NOTIFYICONDATAW& handed = status->handed();
  EXPECT_EQ(handed.hWnd, state().tray_window);
  EXPECT_EQ(handed.uID, state().next_tray_serial - 2);  // the refused duplicate took the next one
  EXPECT_EQ(handed.uCallbackMessage, builtin::TRAY_CALLBACK_MESSAGE);
  EXPECT_TRUE(handed.uFlags & NIF_SHOWTIP);
  EXPECT_EQ(std::wstring(handed.szTip), L"Velnor is running");
  ICONINFO parts{};
  ASSERT_TRUE(GetIconInfo(handed.hIcon, &parts));
  BITMAP colour{};
  GetObjectW(parts.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(colour.bmBitsPixel, 32);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  EXPECT_TRUE(shell_has(status->shell_id()));
  // Without an image, the program's own icon (Windows' application icon where it has none).
  HICON before = handed.hIcon;
  ok("tray.set_icon", {{"rid", made[0]}, {"icon", nullptr}});
  EXPECT_NE(status->handed().hIcon, before);
  EXPECT_EQ(status->handed().hIcon, LoadIconW(nullptr, IDI_APPLICATION));
  ok("tray.set_icon", {{"rid", made[0]}, {"icon", icon}});

  // The tooltip holds 127 UTF-16 units; a longer one is cut where a character ends.
  struct Tip {
    std::string text;
    std::wstring handed;
  };
  const Tip tips[] = {
      {std::string(200, 'a'), std::wstring(127, L'a')},
      {std::string(126, 'a') + "\xF0\x9F\x98\x80" + "b", std::wstring(126, L'a')},  // not half of U+1F600
      {std::string(125, 'a') + "\xF0\x9F\x98\x80" + "b", std::wstring(125, L'a') + L"\xD83D\xDE00"},
      {"Velnor", L"Velnor"},
  };
  for (const auto& tip : tips) {
    ok("tray.set_tooltip", {{"rid", made[0]}, {"tooltip", tip.text}});
    EXPECT_EQ(std::wstring(status->handed().szTip), tip.handed) << tip.text;
    EXPECT_TRUE(status->handed().uFlags & NIF_TIP);
  }

  // Windows takes icons as pixels: the folder for icon files is checked, in Windows' form, and kept.
  const char* refused[] = {"relative", "\\Temp\\tray", "C:tray", "/tmp/tray"};
  for (const char* folder : refused) {
    EXPECT_EQ(error_of("tray.set_temp_dir_path", {{"rid", made[0]}, {"tempDirPath", folder}}),
              "the folder for tray icons must be an absolute path")
        << folder;
  }
  for (const char* folder : {"D:\\icons", "C:/Users/Public/icons"}) {
    EXPECT_EQ(ok("tray.set_temp_dir_path", {{"rid", made[0]}, {"tempDirPath", folder}}), nullptr) << folder;
  }
  EXPECT_FALSE(call("tray.new", {{"options", {{"id", "elsewhere"}, {"icon", icon}, {"tempDirPath", "relative"}}}}));
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "elsewhere"}}), nullptr);
  EXPECT_FALSE(shell_has(static_cast<UINT>(state().next_tray_serial - 1)));  // taken off again

  // The notification area shows no title; it is kept as a setting.
  ok("tray.set_title", {{"rid", made[0]}, {"title", "4 due"}});
  EXPECT_EQ(status->title(), "4 due");
  ok("tray.set_visible", {{"rid", made[0]}, {"visible", false}});
  EXPECT_FALSE(status->on_shell());
  EXPECT_FALSE(shell_has(status->shell_id()));
  ok("tray.set_tooltip", {{"rid", made[0]}, {"tooltip", "While hidden"}});
  ok("tray.set_visible", {{"rid", made[0]}, {"visible", true}});
  EXPECT_TRUE(shell_has(status->shell_id()));
  EXPECT_EQ(std::wstring(status->handed().szTip), L"While hidden");

  // A new taskbar (Explorer started again) has none of the old one's icons: each goes to it again.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = state().tray_window;
  gone.uID = status->shell_id();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  EXPECT_FALSE(shell_has(status->shell_id()));
  SendMessageW(state().tray_window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(shell_has(status->shell_id()));

  ok("tray.remove_by_id", {{"id", "status"}});
  EXPECT_FALSE(status->on_shell());
  EXPECT_FALSE(shell_has(status->shell_id()));

  // Closing the handle takes a tray icon off the shell too.
  Json second = ok("tray.new", {{"options", {{"id", "second"}}}});
  const UINT second_id = tray("second")->shell_id();
  EXPECT_TRUE(shell_has(second_id));
  ok("resources.close", {{"rid", second[0]}});
  EXPECT_FALSE(shell_has(second_id));
}

// The shell's word of a click reaches the pages as TRAY_EVENT; the menu opens on a right click,
// and on a left one where the page asks.
TEST_F(MenuTray, TrayClicksRaiseEventsAndOpenTheMenu) {
  Json menu = ok("menu.new", {{"kind", "menu"},
                              {"options", {{"items", {{{"id", "show"}, {"text", "&Show"}}, {{"item", "Quit"}}}}}}});
  Json made = ok("tray.new", {{"options", {{"id", "clicks"}, {"menu", menu[0]}, {"showMenuOnLeftClick", false}}}});
  ASSERT_TRUE(made.is_array());
  const UINT id = tray("clicks")->shell_id();
  ok("event.listen", {{"event", "velnor://tray-event"}, {"handler", 5}});
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 6}});

  struct Click {
    UINT message;
    Json payload;
  };
  const Click clicks[] = {
      {WM_LBUTTONUP, {{"id", "clicks"}, {"button", "left"}, {"double", false}}},
      {WM_RBUTTONUP, {{"id", "clicks"}, {"button", "right"}, {"double", false}}},
      {WM_MBUTTONUP, {{"id", "clicks"}, {"button", "middle"}, {"double", false}}},
      {WM_LBUTTONDBLCLK, {{"id", "clicks"}, {"button", "left"}, {"double", true}}},
  };
  for (const auto& click : clicks) {
    view().delivered.clear();
    shell_event(id, click.message);
    EXPECT_EQ(payloads(view(), "velnor://tray-event"), std::vector<Json>{click.payload}) << click.message;
  }
  // Another icon's id, and the presses before the releases, say nothing.
  view().delivered.clear();
  shell_event(id + 1000, WM_LBUTTONUP);
  shell_event(id, WM_LBUTTONDOWN);
  EXPECT_TRUE(view().delivered.empty());

  // A right click: the shell's WM_CONTEXTMENU opens the menu where the click was.
  SeenPopup seen;
  {
    auto watch = watch_popup(seen);
    shell_event(id, WM_CONTEXTMENU, 300, 200);
    EXPECT_TRUE(watch->seen());
  }
  EXPECT_EQ(seen.texts, (std::vector<std::wstring>{L"&Show", L"Quit Velnor"}));
  EXPECT_EQ(seen.place.left, 300);
  EXPECT_EQ(seen.place.top, 200);
  // Chosen from the tray's menu, the item raises the menu event.
  view().delivered.clear();
  {
    auto watch = watch_popup(seen, 0);
    shell_event(id, WM_CONTEXTMENU, 300, 200);
    EXPECT_TRUE(watch->seen());
  }
  EXPECT_EQ(payloads(view(), "velnor://menu-event"), std::vector<Json>{"show"});

  // A left click opens it only where the page asks for it.
  {
    auto watch = watch_popup(seen);
    shell_event(id, WM_LBUTTONUP);
    EXPECT_FALSE(watch->seen());
  }
  ok("tray.set_show_menu_on_left_click", {{"rid", made[0]}, {"showMenuOnLeftClick", true}});
  view().delivered.clear();
  {
    auto watch = watch_popup(seen);
    shell_event(id, WM_LBUTTONUP);
    EXPECT_TRUE(watch->seen());
  }
  EXPECT_EQ(payloads(view(), "velnor://tray-event").size(), 1u);
  // The menu is drawn again with the tree.
  Json show = ok("menu.get", {{"rid", menu[0]}, {"id", "show"}});
  ok("menu.set_text", {{"rid", show[0]}, {"text", "&Open Velnor"}});
  {
    auto watch = watch_popup(seen);
    shell_event(id, WM_CONTEXTMENU);
    EXPECT_TRUE(watch->seen());
  }
  EXPECT_EQ(seen.texts, (std::vector<std::wstring>{L"&Open Velnor", L"Quit Velnor"}));

  // Without a menu, a click shows none.
  ok("tray.set_menu", {{"rid", made[0]}, {"menu", nullptr}});
  {
    auto watch = watch_popup(seen);
    shell_event(id, WM_CONTEXTMENU);
    EXPECT_FALSE(watch->seen());
  }
}

}  // namespace
}  // namespace velnor::test
