// What a shipped program turns off of the engine's own (developer tools, context menu, browser
// keys, autofill, gestures, the back-forward cache, the white ground), what a developer build
// keeps; the window's keys decided inside the engine's call and done from the loop; dialogs and
// the desktop's programs never run inside an engine handler; the view's scale; the network's
// return. Against the stand-in engine (webview2_standin.hpp), in a real Win32 window under Wine.
#include "shell/win32/webview2_loader.hpp"
#include "webview2_view_fixture.hpp"

namespace velnor::shell::win32 {
namespace {

class WebView2Settings : public WebView2ViewTest {
 protected:
  void hold(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    for (int key : keys) state[key] = 0x80;
    SetKeyboardState(state);
  }
  ~WebView2Settings() override { hold({}); }

  // The posted WM_COMMAND or WM_SYSCOMMAND waiting for the window, taken from its queue.
  std::optional<MSG> waiting(UINT message) {
    MSG msg;
    if (!PeekMessageW(&msg, window_, message, message, PM_REMOVE)) return std::nullopt;
    return msg;
  }
};

TEST_F(WebView2Settings, AShippedBuildTurnsOffWhatIsTheBrowsersAndPaintsTheWindowsGround) {
  open_service_page();
  const auto& s = engine_.shipped;
  EXPECT_EQ(s.devtools, false);
  EXPECT_EQ(s.context_menus, true);  // kept, and cut down to its editing items
  EXPECT_EQ(s.browser_keys, false);
  EXPECT_EQ(s.autofill, false);
  EXPECT_EQ(s.passwords, false);
  EXPECT_EQ(s.pinch_zoom, false);
  EXPECT_EQ(s.swipe, false);
  // The view's ground is the window's, so neither shows white through the other while it resizes.
  ASSERT_TRUE(engine_.background);
  const COLORREF ground = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(engine_.background->A, 255);
  EXPECT_EQ(RGB(engine_.background->R, engine_.background->G, engine_.background->B), ground);
  // ... and the window never paints over its view, whatever its frame.
  config::WindowConfig conf = config::APP_CONFIG.window;
  for (bool decorated : {true, false}) {
    conf.decorations = decorated;
    EXPECT_NE(window_frame(conf).style & WS_CLIPCHILDREN, 0u);
  }

  // The developer tools are nowhere: neither the page's call nor the engine's keys open them.
  EXPECT_FALSE(view_->toggle_devtools());
  hold({VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT});
  EXPECT_FALSE(engine_.key('I'));
  hold({});
  EXPECT_FALSE(engine_.key(VK_F12));
  pump();
  EXPECT_EQ(engine_.devtools, 0);
  EXPECT_EQ(engine_.context_menu({"copy", "-", "inspect"}), std::vector<std::string>{"copy"});

  // The environment is made without the back-forward cache, for the runtime the view is written for.
  auto options = environment_options(L"en-US");
  LPWSTR raw = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&raw), S_OK);
  EXPECT_NE(wv2::take_string(raw).find("--disable-features=BackForwardCache"), std::string::npos);
  raw = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&raw), S_OK);
  EXPECT_EQ(widen(wv2::take_string(raw)), MINIMUM_RUNTIME_VERSION);
}

TEST_F(WebView2Settings, ADeveloperBuildKeepsTheDeveloperTools) {
  setup_.developer_tools = true;
  make_view(nullptr);
  open_service_page();
  EXPECT_EQ(engine_.shipped.devtools, true);
  EXPECT_EQ(engine_.shipped.browser_keys, false);  // the developer tools' keys are the view's then
  EXPECT_TRUE(engine_.key(VK_F12));
  EXPECT_EQ(engine_.devtools, 0);  // opened from the loop, not inside the engine's call
  pump();
  EXPECT_EQ(engine_.devtools, 1);
  hold({VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT});
  EXPECT_TRUE(engine_.key('I'));
  pump();
  EXPECT_EQ(engine_.devtools, 2);
  hold({});
  ASSERT_TRUE(view_->toggle_devtools());
  EXPECT_EQ(engine_.devtools, 3);
  EXPECT_EQ(engine_.context_menu({"copy", "-", "inspect"}), (std::vector<std::string>{"copy", "-", "inspect"}));
}

// Only the editing items, with a separator between groups at most; nothing where none is left.
TEST_F(WebView2Settings, TheContextMenuKeepsOnlyItsEditingItems) {
  open_service_page();
  using Names = std::vector<std::string>;
  const struct {
    Names offered;
    std::optional<Names> shown;
  } cases[] = {
      {{"back", "forward", "reload", "-", "saveAs", "print", "-", "inspect"}, std::nullopt},
      {{"undo", "redo", "-", "cut", "copy", "paste", "pasteAndMatchStyle", "-", "selectAll", "-", "inspect"},
       Names{"undo", "redo", "-", "cut", "copy", "paste", "pasteAndMatchStyle", "-", "selectAll"}},
      {{"openLinkInNewWindow", "copyLinkLocation", "-", "saveLinkAs", "-", "copy"}, Names{"copy"}},
      {{"spellCheck", "-", "saveImageAs", "copyImage", "-", "-", "cut", "-"}, Names{"spellCheck", "-", "cut"}},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.offered));
    EXPECT_EQ(engine_.context_menu(c.offered), c.shown);
  }
}

// A runtime that cannot edit its menu (before ICoreWebView2_11) shows none at all.
TEST_F(WebView2Settings, ARuntimeThatCannotEditItsMenuShowsNone) {
  engine_.edits_menus = false;
  open_service_page();
  EXPECT_EQ(engine_.shipped.context_menus, false);
  EXPECT_FALSE(engine_.on_context_menu);
}

// The engine waits for the answer: the view says at once whether it takes a key, and does the
// work from the loop. A key held down reloads, prints or goes full screen once; zoom steps on.
TEST_F(WebView2Settings, TheWindowsKeysAreDecidedAtOnceAndDoneFromTheLoop) {
  auto areas = view_with_areas();
  open_service_page();

  EXPECT_TRUE(engine_.key(VK_F5));
  EXPECT_EQ(engine_.reloads, 0);
  pump();
  EXPECT_EQ(engine_.reloads, 1);
  EXPECT_TRUE(engine_.key_event(VK_F5, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, /*repeated=*/true));
  pump();
  EXPECT_EQ(engine_.reloads, 1);  // taken, so the engine does nothing either, but not done again

  EXPECT_TRUE(engine_.key(VK_F11));
  EXPECT_TRUE(caption());
  pump();
  EXPECT_FALSE(caption());
  EXPECT_TRUE(engine_.key_event(VK_F11, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, true));
  pump();
  EXPECT_FALSE(caption());
  EXPECT_TRUE(engine_.key(VK_F11));
  pump();
  EXPECT_TRUE(caption());

  hold({VK_CONTROL, VK_LCONTROL});
  EXPECT_TRUE(engine_.key(VK_OEM_PLUS));
  EXPECT_TRUE(engine_.key_event(VK_OEM_PLUS, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, true));
  pump();
  EXPECT_DOUBLE_EQ(engine_.zoom, 1.25);
  // Ctrl+P without the engine's print dialog call: the page's own print().
  engine_.prints = false;
  EXPECT_TRUE(engine_.key('P'));
  EXPECT_TRUE(engine_.executed.empty());
  pump();
  EXPECT_EQ(engine_.executed, std::vector<std::string>{"window.print()"});
}

// The menu bar's accelerators are chosen as Windows chooses them, from the window's queue; the
// editing keys stay the page's even where the menus bind them; Alt and F10 open the menu bar.
TEST_F(WebView2Settings, TheMenuBarsKeysGoThroughTheWindowsQueueAndTheEditingKeysStayThePages) {
  ACCEL bound[] = {{FVIRTKEY | FCONTROL, 'O', 40001},
                   {FVIRTKEY | FCONTROL, 'V', 40002},
                   {FVIRTKEY | FCONTROL | FSHIFT, 'Z', 40003},
                   {FVIRTKEY | FSHIFT, VK_DELETE, 40004}};
  HACCEL table = CreateAcceleratorTableW(bound, 4);
  setup_.accelerators = [table] { return table; };
  make_view(nullptr);
  open_service_page();
  pump();

  hold({VK_CONTROL, VK_LCONTROL});
  EXPECT_TRUE(engine_.key('O'));
  auto chosen = waiting(WM_COMMAND);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(LOWORD(chosen->wParam), 40001);
  EXPECT_EQ(HIWORD(chosen->wParam), 1);  // as an accelerator
  EXPECT_TRUE(engine_.key_event('O', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, true));
  EXPECT_FALSE(waiting(WM_COMMAND));
  for (UINT editing : {'V', 'C', 'X', 'A', 'Z', 'Y'}) {
    SCOPED_TRACE(static_cast<char>(editing));
    EXPECT_FALSE(engine_.key(editing));
  }
  hold({VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT});
  EXPECT_FALSE(engine_.key('Z'));  // redo
  hold({VK_SHIFT, VK_LSHIFT});
  EXPECT_FALSE(engine_.key(VK_DELETE));  // cut
  EXPECT_FALSE(engine_.key(VK_INSERT));  // paste
  EXPECT_FALSE(waiting(WM_COMMAND));
  hold({});

  // Alt alone and F10 open the window's menu bar, where it has one; else they are the page's.
  auto alt = [this] {
    EXPECT_FALSE(engine_.key_event(VK_MENU, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN));
    return engine_.key_event(VK_MENU, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP);
  };
  EXPECT_FALSE(alt());
  EXPECT_FALSE(engine_.key_event(VK_F10, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN));
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING, 40001, L"&File");
  SetMenu(window_, bar);
  EXPECT_TRUE(alt());
  auto menu = waiting(WM_SYSCOMMAND);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->wParam, static_cast<WPARAM>(SC_KEYMENU));
  EXPECT_TRUE(engine_.key_event(VK_F10, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN));
  EXPECT_TRUE(waiting(WM_SYSCOMMAND));
  // Alt with a key (the page's own access keys) is the page's, and so is its release.
  EXPECT_FALSE(engine_.key_event(VK_MENU, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN));
  EXPECT_FALSE(engine_.key_event('F', COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN));
  EXPECT_FALSE(engine_.key_event(VK_MENU, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP));
  EXPECT_FALSE(waiting(WM_SYSCOMMAND));
  SetMenu(window_, nullptr);
  DestroyMenu(bar);
  DestroyAcceleratorTable(table);
}

// The Edit menu's items press their keys in the page, as the user's, with the editing command:
// Chromium refuses document.execCommand('paste') to a page.
TEST_F(WebView2Settings, TheEditMenusItemsActAsTheirKeys) {
  open_service_page();
  view_->edit(builtin::Predefined::paste);
  ASSERT_EQ(engine_.devtools_calls.size(), 2u);
  EXPECT_EQ(engine_.devtools_calls[0].first, "Input.dispatchKeyEvent");
  const json down = json::parse(engine_.devtools_calls[0].second);
  EXPECT_EQ(down["type"], "rawKeyDown");
  EXPECT_EQ(down["windowsVirtualKeyCode"], 'V');
  EXPECT_EQ(down["modifiers"], 2);  // Ctrl
  EXPECT_EQ(down["commands"], json::array({"paste"}));
  EXPECT_EQ(json::parse(engine_.devtools_calls[1].second)["type"], "keyUp");
  view_->edit(builtin::Predefined::redo);
  EXPECT_EQ(json::parse(engine_.devtools_calls[2].second)["commands"], json::array({"redo"}));
  EXPECT_EQ(json::parse(engine_.devtools_calls[2].second)["modifiers"], 2 | 8);  // Ctrl+Shift+Z
  EXPECT_TRUE(engine_.executed.empty());
}

// What opens outside (the browser, by ShellExecuteW) and any dialog a window request leads to run
// from the loop, never inside the engine's handler.
TEST_F(WebView2Settings, NothingOpensOutsideFromInsideTheEnginesHandler) {
  open_service_page();
  const std::string provider = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x";
  EXPECT_TRUE(engine_.new_window(provider, true));
  EXPECT_TRUE(desktop_->opened.empty());
  pump();
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{provider});

  // The desktop the window's rules hand addresses to: the program's own start waits for the loop,
  // and its failure is said from there.
  class Refusing final : public desktop::Desktop {
   public:
    Expected<void> open_uri(const std::string& uri) override {
      tried.push_back(uri);
      return fail("no default program");
    }
    Expected<void> notify(const desktop::DesktopNotification&) override { return {}; }
    Expected<void> reveal_paths(const std::vector<std::string>&) override { return {}; }
    std::vector<std::string> tried;
  };
  auto refusing = std::make_shared<Refusing>();
  auto posted = posted_desktop(refusing, loop_);
  LineCapture lines;
  EXPECT_TRUE(posted->open_uri("https://example.com/"));
  EXPECT_TRUE(refusing->tried.empty());
  pump();
  EXPECT_EQ(refusing->tried, std::vector<std::string>{"https://example.com/"});
  EXPECT_NE(lines.text().find("Could not open https://example.com/: no default program"), std::string::npos)
      << lines.text();
}

// The view's scale is the monitor's and the Windows text size together, which the engine does not
// follow by itself.
TEST_F(WebView2Settings, TheViewsScaleFollowsTheMonitorAndTheTextSize) {
  const struct {
    UINT dpi;
    DWORD text;
    double scale;
  } cases[] = {{96, 100, 1.0}, {144, 100, 1.5}, {96, 150, 1.5}, {192, 125, 2.5},
               {96, 50, 1.0},  {96, 300, 2.25}, {0, 100, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(rasterization_scale(c.dpi, c.text), c.scale) << c.dpi << " " << c.text;

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegDeleteValueW(key, L"TextScaleFactor");
  EXPECT_EQ(text_scale_percent(), 100u);
  open_service_page();
  const double monitor = GetDpiForWindow(window_) / 96.0;
  EXPECT_EQ(engine_.detects_monitor_scale, false);
  ASSERT_EQ(engine_.rasterization_scales.size(), 1u);
  EXPECT_DOUBLE_EQ(engine_.rasterization_scales[0], monitor);
  const DWORD bigger = 150;
  RegSetValueExW(key, L"TextScaleFactor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bigger), sizeof bigger);
  EXPECT_EQ(text_scale_percent(), 150u);
  view_->scale_changed();  // WM_SETTINGCHANGE
  EXPECT_DOUBLE_EQ(engine_.rasterization_scales.back(), monitor * 1.5);
  RegDeleteValueW(key, L"TextScaleFactor");
  RegCloseKey(key);
}

// The unreachable page is tried again as soon as the network list manager says the network is
// back, not only when its pause is over.
TEST_F(WebView2Settings, TheUnreachablePageIsTriedAgainWhenTheNetworkComesBack) {
  ASSERT_TRUE(view_->start());
  engine_.run_pending();
  EXPECT_TRUE(engine_.fail_load(HOME, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED));
  engine_.load_own_page();
  const std::size_t navigations = engine_.navigated.size();
  auto events = network_events([this](bool available) { shell_->network_changed(available); });
  events->ConnectivityChanged(NLM_CONNECTIVITY_DISCONNECTED);
  EXPECT_EQ(engine_.navigated.size(), navigations);
  events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
  ASSERT_EQ(engine_.navigated.size(), navigations + 1);
  EXPECT_EQ(engine_.navigated.back(), HOME);
}

}  // namespace
}  // namespace velnor::shell::win32
