// The desktop on Windows against the real shell, under Wine on a virtual display: notifications
// as balloons of the notification area (the icons as the shell holds them, its answers sent to
// the desktop's hidden window as the shell sends them), what open_uri refuses, and Explorer
// revealing a file.
//
// With --show-notification or --reveal PATH it does that one thing and waits, for a screenshot.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/wide_text.hpp"
#include "desktop/desktop.hpp"
#include "services/windows/notifications_windows.hpp"

namespace {

using velnor::narrow;
using velnor::widen;
using velnor::desktop::DesktopNotification;
namespace nw = velnor::desktop::windows;

// More ids than this whole program shows notifications, so every live icon is among them.
constexpr UINT PROBED_IDS = 512;

velnor::desktop::Desktop& desktop() { return *velnor::desktop::system_desktop(); }

// Runs what waits in this thread's queue, as the event loop does.
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Waits for `done`, pumping meanwhile; false when it did not come within `limit`.
template <typename Done>
bool pump_until(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump();
    Sleep(50);
  }
  return true;
}

HWND notification_window() {
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nw::NOTIFICATION_WINDOW_CLASS, nullptr);
  return window ? window : FindWindowExW(nullptr, nullptr, nw::NOTIFICATION_WINDOW_CLASS, nullptr);
}

// Whether the shell holds icon `id` of the desktop's window: modifying nothing of it succeeds
// only while it exists.
bool icon_exists(UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = notification_window();
  data.uID = id;
  data.uFlags = 0;
  return data.hWnd && Shell_NotifyIconW(NIM_MODIFY, &data);
}

std::vector<UINT> live_icons() {
  std::vector<UINT> ids;
  for (UINT id = 1; id <= PROBED_IDS; ++id)
    if (icon_exists(id)) ids.push_back(id);
  return ids;
}

// Shows `n` and answers the id of the icon it made (0, and a test failure, when none appeared).
UINT show(const DesktopNotification& n) {
  const auto before = live_icons();
  auto shown = desktop().notify(n);
  EXPECT_TRUE(shown) << (shown ? "" : shown.error());
  for (UINT id : live_icons())
    if (std::find(before.begin(), before.end(), id) == before.end()) return id;
  ADD_FAILURE() << "notify made no icon";
  return 0;
}

// What the shell sends with NOTIFYICON_VERSION_4: the pointer's place in wParam, the event and
// the icon in lParam.
void shell_says(UINT event, UINT id) {
  ASSERT_TRUE(
      PostMessageW(notification_window(), nw::NOTIFICATION_MESSAGE, MAKEWPARAM(600, 500), MAKELPARAM(event, id)));
  pump();
}

DesktopNotification note(std::string title, std::string body = "", std::string icon = "") {
  DesktopNotification n;
  n.title = std::move(title);
  n.body = std::move(body);
  n.icon = std::move(icon);
  return n;
}

DesktopNotification counted(int& clicks, std::string title = "Download finished") {
  DesktopNotification n = note(std::move(title), "report.pdf");
  n.on_click = [&clicks] { ++clicks; };
  return n;
}

TEST(DesktopNotifications, AClickRunsItsOwnOnClickOnceAndTakesTheIconAway) {
  int first = 0;
  int second = 0;
  const UINT a = show(counted(first));
  const UINT b = show(counted(second));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(notification_window(), nullptr);

  shell_says(NIN_BALLOONUSERCLICK, b);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(icon_exists(b));
  EXPECT_TRUE(icon_exists(a));

  shell_says(NIN_BALLOONUSERCLICK, b);  // the shell's word after the icon went
  EXPECT_EQ(second, 1);

  shell_says(NIN_SELECT, a);  // a click on the icon itself
  EXPECT_EQ(first, 1);
  EXPECT_FALSE(icon_exists(a));
}

TEST(DesktopNotifications, ATimeOutOrADismissalRunsNothingAndTakesTheIconAway) {
  for (UINT event : {UINT{NIN_BALLOONTIMEOUT}, UINT{NIN_BALLOONHIDE}}) {
    int clicks = 0;
    const UINT id = show(counted(clicks));
    ASSERT_NE(id, 0u);
    shell_says(NIN_BALLOONSHOW, id);  // shown: nothing changes
    EXPECT_TRUE(icon_exists(id));
    shell_says(event, id);
    EXPECT_FALSE(icon_exists(id)) << "event " << event;
    shell_says(NIN_BALLOONUSERCLICK, id);  // too late
    EXPECT_EQ(clicks, 0) << "event " << event;
  }
}

TEST(DesktopNotifications, AtMostSomeLiveAtOnceAndTheOldestGiveWay) {
  const auto before = live_icons();
  constexpr std::size_t MORE = 8;
  std::vector<int> clicks(nw::MAX_LIVE_NOTIFICATIONS + MORE, 0);
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    ASSERT_TRUE(desktop().notify(counted(clicks[i], "Message " + std::to_string(i))));
  }
  const auto live = live_icons();
  EXPECT_EQ(live.size(), nw::MAX_LIVE_NOTIFICATIONS);
  for (UINT id : before) EXPECT_FALSE(icon_exists(id)) << "an older notification is still shown: " << id;

  // Clicks on every id: only the live ones answer, each its own once.
  for (UINT id = 1; id <= PROBED_IDS; ++id) shell_says(NIN_BALLOONUSERCLICK, id);
  for (std::size_t i = 0; i < clicks.size(); ++i) EXPECT_EQ(clicks[i], i < MORE ? 0 : 1) << "notification " << i;
  EXPECT_TRUE(live_icons().empty());
}

// The texts of the balloons shown. Under Wine a balloon is a tooltip window of Explorer's, whose
// text WM_GETTEXT reads across processes; Windows 10 and 11 show a toast instead, which no window
// message reads, so this part of the test is Wine's.
std::vector<std::wstring> shown_balloons() {
  std::vector<std::wstring> texts;
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (!IsWindowVisible(window) || std::wstring_view(name) != L"tooltips_class32") return TRUE;
        wchar_t text[512] = {};
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
        reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

TEST(DesktopNotifications, WhatIsShownAndWhatIsRefused) {
  struct Case {
    const char* what;
    DesktopNotification notification;
    std::wstring text;  // what the balloon says
  };
  const std::string long_text = "Saved " + std::string(300, 'y');
  const Case shown[] = {
      {"a title alone is the text", note("Signed in"), L"Signed in"},
      {"a text alone", note("", "No title"), L"No title"},
      {"texts over the limits are cut", note(std::string(100, 'x'), long_text),
       nw::fit_text(long_text, nw::TEXT_UNITS)},
      {"an icon a balloon does not show", note("Icon", "With an icon", "https://velnor.app/icon.png"), L"With an icon"},
      {"a zero inside", note("Zero", std::string("a\0b", 3)), L"a b"},
  };
  for (const auto& c : shown) {
    const UINT id = show(c.notification);
    ASSERT_NE(id, 0u) << c.what;
    EXPECT_TRUE(pump_until([&] {
      auto texts = shown_balloons();
      return std::find(texts.begin(), texts.end(), c.text) != texts.end();
    })) << c.what
        << ": no balloon shows its text";
    shell_says(NIN_BALLOONTIMEOUT, id);
  }

  auto empty = desktop().notify(note(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "could not show notification: it has neither a title nor a text");

  // The shell's answers come to the thread that made the window: another thread is refused.
  std::string elsewhere;
  std::thread([&] {
    auto r = desktop().notify(note("From a worker"));
    elsewhere = r ? "shown" : r.error();
  }).join();
  EXPECT_EQ(elsewhere, "could not show notification: notifications are shown from the event loop's thread only");
}

bool lone_surrogate(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IS_HIGH_SURROGATE(text[i])) {
      if (i + 1 == text.size() || !IS_LOW_SURROGATE(text[i + 1])) return true;
      ++i;
    } else if (IS_LOW_SURROGATE(text[i])) {
      return true;
    }
  }
  return false;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(DesktopNotifications, TextsAreCutBetweenCharacters) {
  const std::string e_acute = "\xC3\xA9";       // 2 bytes of UTF-8, 1 UTF-16 unit
  const std::string han = "\xE6\xBC\xA2";       // 3 bytes, 1 unit
  const std::string face = "\xF0\x9F\x98\x80";  // 4 bytes, a surrogate pair
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    std::size_t units;
    std::string fitted;
  };
  const Case cases[] = {
      {"Download finished", nw::TITLE_UNITS, "Download finished"},
      {std::string(63, 'a'), nw::TITLE_UNITS, std::string(63, 'a')},
      {std::string(64, 'a'), nw::TITLE_UNITS, std::string(62, 'a') + ellipsis},
      {repeat(e_acute, 100), nw::TITLE_UNITS, repeat(e_acute, 62) + ellipsis},
      {repeat(han, 300), nw::TEXT_UNITS, repeat(han, 254) + ellipsis},
      // The 62nd unit is the first half of a pair: the whole pair goes.
      {std::string(61, 'a') + face + "b", nw::TITLE_UNITS, std::string(61, 'a') + ellipsis},
      {repeat(face, 40), nw::TITLE_UNITS, repeat(face, 31) + ellipsis},
      {std::string(1, 'a') + repeat(face, 200), nw::TEXT_UNITS, std::string(1, 'a') + repeat(face, 126) + ellipsis},
      {repeat(face, 31) + "a", nw::TITLE_UNITS, repeat(face, 31) + "a"},  // 63 units: it fits
      {std::string("a\0b", 3), nw::TITLE_UNITS, "a b"},
      {"", nw::TEXT_UNITS, ""},
  };
  for (const auto& c : cases) {
    const std::wstring fitted = nw::fit_text(c.text, c.units);
    EXPECT_LE(fitted.size(), c.units) << c.text;
    EXPECT_FALSE(lone_surrogate(fitted)) << c.text;
    EXPECT_EQ(narrow(fitted), c.fitted) << c.text;
  }
}

TEST(DesktopOpenUri, RefusesWhatIsNotAnAddressThatMayLeave) {
  const char* refused[] = {
      "C:\\windows\\system32\\notepad.exe",
      "C:/windows/win.ini",
      "\\\\server\\share\\file.txt",
      "file:///C:/windows/win.ini",
      "notepad.exe",
      "notepad",
      "javascript:alert(1)",
      "ms-settings:display",
      "shell:startup",
      "",
  };
  for (const char* uri : refused) {
    auto opened = desktop().open_uri(uri);
    ASSERT_FALSE(opened) << uri << " was handed over";
    EXPECT_EQ(opened.error(), "could not open address: only web, mail and phone addresses leave the program") << uri;
  }
}

// Explorer's windows on the desktop, the file manager's and not the desktop's own.
std::vector<HWND> explorer_windows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring_view(name) == L"ExplorerWClass" || std::wstring_view(name) == L"CabinetWClass")
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring window_title(HWND window) {
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  return title;
}

void close_explorer_windows() {
  for (HWND window : explorer_windows()) PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pump_until([] { return explorer_windows().empty(); })) << "an Explorer window stayed open";
}

TEST(DesktopRevealPaths, AMissingFileIsAClearErrorAndARealOneIsShown) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::string folder = narrow(temp) + "velnor-reveal-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(widen(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string file = folder + "\\report.txt";
  std::ofstream(std::filesystem::path(widen(file))) << "revealed\n";

  struct Bad {
    std::vector<std::string> paths;
    std::string error;
  };
  const Bad bad[] = {
      {{folder + "\\absent.txt"}, "no such file or folder: " + folder + "\\absent.txt"},
      {{file, folder + "\\absent.txt"}, "no such file or folder: " + folder + "\\absent.txt"},  // none shown
      {{"report.txt"}, "the path to reveal must be absolute: report.txt"},
      {{"C:report.txt"}, "the path to reveal must be absolute: C:report.txt"},
      {{"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
       "the path to reveal must be absolute: ::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
  };
  for (const auto& b : bad) {
    auto revealed = desktop().reveal_paths(b.paths);
    ASSERT_FALSE(revealed) << b.paths.front();
    EXPECT_EQ(revealed.error(), b.error);
  }
  pump();
  Sleep(500);
  EXPECT_TRUE(explorer_windows().empty()) << "a refused reveal opened Explorer";

  auto revealed = desktop().reveal_paths({file});
  ASSERT_TRUE(revealed) << revealed.error();
  // Explorer starts as a program of its own: its window shows the file's folder.
  const std::wstring name = widen("velnor-reveal-" + std::to_string(GetCurrentProcessId()));
  EXPECT_TRUE(pump_until([&] {
    auto shown = explorer_windows();
    return std::any_of(shown.begin(), shown.end(),
                       [&](HWND w) { return window_title(w).find(name) != std::wstring::npos; });
  })) << "no Explorer window came up showing the folder";
  close_explorer_windows();

  DeleteFileW(widen(file).c_str());
  RemoveDirectoryW(widen(folder).c_str());
}

// For a screenshot: one notification, shown until the program is stopped or `seconds` pass.
int show_for_a_while(const DesktopNotification& n, int seconds) {
  if (auto r = desktop().notify(n); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  pump_until([] { return false; }, std::chrono::seconds(seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--show-notification") {
    return show_for_a_while(note("Download finished", "report.pdf was saved in your Downloads folder."),
                            argc > 2 ? std::atoi(argv[2]) : 30);
  }
  if (mode == "--reveal" && argc > 2) {
    auto r = desktop().reveal_paths({argv[2]});
    if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
    return r ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
