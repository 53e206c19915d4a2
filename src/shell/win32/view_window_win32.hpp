// Internal to the Windows backend: the window around a WebView2 view, as its controller sees it
// (shell/engine.hpp): coming forward, full screen, closing, the About window, the questions it asks (a hung page's Wait
// or Reload, the Save dialog), a download's progress on the taskbar button and its failure.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/desktop.hpp"
#include "shell/engine.hpp"
#include "shell/loop.hpp"
#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32 {

// The dialogs the window shows, each from the loop and modal to it; the tests give their own.
struct Dialogs {
  // The Save dialog: the path chosen, or nothing.
  std::function<std::optional<std::wstring>(HWND owner, const std::wstring& suggested_name)> save_path;
  // A hung page's question: true for Reload. `withdrawn` says when the question is no longer
  // asked (the page answered): the dialog then closes as if the user waited.
  std::function<bool(HWND owner, const std::wstring& question, const std::function<bool()>& withdrawn)> wait_or_reload;
  // What went wrong, said until the user closes it.
  std::function<void(HWND owner, const std::wstring& text)> failure;
  // The program's About window, until the user closes it.
  std::function<void(HWND owner, const About& about)> about;
};
// The system's own: IFileSaveDialog, a task dialog, a message box; the About window's task dialog.
Dialogs system_dialogs();

// The desktop the window's view hands addresses to: `inner`'s, from the loop's next turn, since
// the view's rules open addresses from inside the engine's handlers, where the default program's
// start (ShellExecuteW, which may show a dialog) must not run. Its failure is said from there.
std::shared_ptr<desktop::Desktop> posted_desktop(std::shared_ptr<desktop::Desktop> inner, Loop& loop);
// The task dialog offering to start the page again on an engine updated while the window was
// open: true for Restart Now, false for Later.
bool ask_restart_on_update(HWND owner);

class Win32ViewWindow final : public ViewWindow {
 public:
  // `areas`: the built-in areas' state, which keeps the window's place while it is full screen;
  // may be null. `focus_view` gives the keyboard to the view.
  Win32ViewWindow(HWND window, Loop& loop, builtin::State* areas, Dialogs dialogs, std::function<void()> focus_view);
  ~Win32ViewWindow() override;

  // What it asks and shows:
  // a task dialog with the two answers, shown from the loop;
  std::unique_ptr<Shown> ask_wait_or_reload(const std::string& question, std::function<void(bool)> answer) override;
  // IFileSaveDialog, shown from the loop;
  std::unique_ptr<Shown> ask_save_path(const std::string& suggested_name,
                                       std::function<void(std::optional<std::string>)> chosen) override;
  // the taskbar button's progress, and a failure in a message box (it has no Cancel).
  std::unique_ptr<DownloadBar> show_download(const std::string& name, std::function<void()> cancel) override;

  // The window itself: forward, and full screen by the areas (the menus' Full Screen item) ...
  void bring_forward() override;
  bool toggle_full_screen() override;
  // ... closed as the title bar's close would (WM_CLOSE, once the key's event is over), the About
  // window over it, from the loop ...
  void close() override;
  void show_about(const About& about) override;
  // ... and the session's last input while it is in front (the engine's windows get the input).
  std::chrono::steady_clock::duration since_user_input() const override;

 private:
  HWND window_;
  Loop& loop_;
  builtin::State* areas_;
  Dialogs dialogs_;
  std::function<void()> focus_view_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velnor::shell::win32
