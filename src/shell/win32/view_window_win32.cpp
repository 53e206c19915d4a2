#include "shell/win32/view_window_win32.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <memory>

#include "base/wide_text.hpp"
#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "i18n/i18n.hpp"
#include "shell/win32/save_dialog_win32.hpp"

namespace velnor::shell::win32 {
namespace {

constexpr int WAIT_BUTTON = 100;
constexpr int RELOAD_BUTTON = 101;

// A question shown from the loop; when it goes, its answer goes with it.
class Asked final : public Shown {
 public:
  explicit Asked(std::shared_ptr<bool> withdrawn) : withdrawn_(std::move(withdrawn)) {}
  ~Asked() override { *withdrawn_ = true; }

 private:
  std::shared_ptr<bool> withdrawn_;
};

struct WaitOrReload {
  const std::function<bool()>* withdrawn;
};

// Two buttons of the words the question asks in, and the question gone once the page answers.
bool task_dialog_wait_or_reload(HWND owner, const std::wstring& question, const std::function<bool()>& withdrawn) {
  const std::wstring wait = widen(i18n::tr("Wait")), reload = widen(i18n::tr("Reload"));
  const TASKDIALOG_BUTTON buttons[] = {{WAIT_BUTTON, wait.c_str()}, {RELOAD_BUTTON, reload.c_str()}};
  WaitOrReload context{&withdrawn};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_CALLBACK_TIMER | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = L"Velnor";
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = question.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = WAIT_BUTTON;
  config.pfCallback = [](HWND dialog, UINT note, WPARAM, LPARAM, LONG_PTR data) -> HRESULT {
    if (note == TDN_TIMER && (*reinterpret_cast<WaitOrReload*>(data)->withdrawn)())
      SendMessageW(dialog, TDM_CLICK_BUTTON, WAIT_BUTTON, 0);
    return S_OK;
  };
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&context);
  int chosen = WAIT_BUTTON;
  if (SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return chosen == RELOAD_BUTTON;
  // Without the common controls' task dialog: the message box's own buttons.
  // TRANSLATORS: Retry and Cancel are the buttons of Windows' own message box, by the names
  // Windows gives them in your language.
  return MessageBoxW(owner, (question + L"\n\n" + widen(i18n::tr("Retry reloads it; Cancel waits for it."))).c_str(),
                     L"Velnor", MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

}  // namespace

bool ask_restart_on_update(HWND owner) {
  constexpr int RESTART_BUTTON = 102;
  constexpr int LATER_BUTTON = 103;
  const std::wstring restart = widen(i18n::tr("Restart Now")), later = widen(i18n::tr("Later"));
  const std::wstring instruction = widen(i18n::tr("The web engine has been updated"));
  const std::wstring content = widen(i18n::tr(
      "Velnor can load its page again with the new version now, or keep the one it has until it is next started."));
  const TASKDIALOG_BUTTON buttons[] = {{RESTART_BUTTON, restart.c_str()}, {LATER_BUTTON, later.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = L"Velnor";
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = LATER_BUTTON;
  int chosen = LATER_BUTTON;
  if (SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return chosen == RESTART_BUTTON;
  // TRANSLATORS: Yes and No are the buttons of Windows' own message box, by the names Windows
  // gives them in your language.
  return MessageBoxW(
             owner,
             widen(i18n::tr("The web engine has been updated. Load the page again with the new version now?")).c_str(),
             L"Velnor", MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

namespace {

// A download's progress on the window's taskbar button, where the shell has one.
class TaskbarProgress final : public DownloadBar {
 public:
  TaskbarProgress(HWND window, Loop& loop, std::function<void(HWND, const std::wstring&)> failure)
      : window_(window), loop_(loop), failure_(std::move(failure)) {
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar_))) ||
        FAILED(taskbar_->HrInit())) {
      if (taskbar_) taskbar_->Release();
      taskbar_ = nullptr;
    }
    if (taskbar_) taskbar_->SetProgressState(window_, TBPF_INDETERMINATE);
  }
  ~TaskbarProgress() override {
    if (!taskbar_) return;
    if (!failed_) taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
    taskbar_->Release();
  }
  void progress(double fraction) override {
    if (!taskbar_) return;
    taskbar_->SetProgressState(window_, TBPF_NORMAL);
    taskbar_->SetProgressValue(window_, static_cast<ULONGLONG>(fraction * 1000), 1000);
  }
  // The button shows the failure until the user has closed the message saying what it was.
  void failed(const std::string& text) override {
    failed_ = true;
    if (taskbar_) taskbar_->SetProgressState(window_, TBPF_ERROR);
    ITaskbarList3* taskbar = std::exchange(taskbar_, nullptr);
    const bool posted = loop_.post([window = window_, taskbar, failure = failure_, said = widen(text)] {
      if (failure) failure(window, said);
      if (taskbar) {
        taskbar->SetProgressState(window, TBPF_NOPROGRESS);
        taskbar->Release();
      }
    });
    if (!posted && taskbar) taskbar->Release();
  }

 private:
  HWND window_;
  Loop& loop_;
  std::function<void(HWND, const std::wstring&)> failure_;
  ITaskbarList3* taskbar_ = nullptr;
  bool failed_ = false;
};

class PostedDesktop final : public desktop::Desktop {
 public:
  PostedDesktop(std::shared_ptr<desktop::Desktop> inner, Loop& loop) : inner_(std::move(inner)), loop_(loop) {}
  Expected<void> open_uri(const std::string& uri) override {
    const bool posted = loop_.post([inner = inner_, uri] {
      if (auto opened = inner->open_uri(uri); !opened)
        console::warn("Could not open " + console::shown_address(uri) + ": " + opened.error());
    });
    if (!posted) return fail("the program is closing");
    return {};
  }
  Expected<void> notify(const desktop::DesktopNotification& notification) override {
    return inner_->notify(notification);
  }
  Expected<void> reveal_paths(const std::vector<std::string>& paths) override { return inner_->reveal_paths(paths); }

 private:
  std::shared_ptr<desktop::Desktop> inner_;
  Loop& loop_;
};

}  // namespace

std::shared_ptr<desktop::Desktop> posted_desktop(std::shared_ptr<desktop::Desktop> inner, Loop& loop) {
  if (!inner) return nullptr;
  return std::make_shared<PostedDesktop>(std::move(inner), loop);
}

Dialogs system_dialogs() {
  return Dialogs{
      .save_path = ask_save_path,
      .wait_or_reload = task_dialog_wait_or_reload,
      .failure = [](HWND owner,
                    const std::wstring& text) { MessageBoxW(owner, text.c_str(), L"Velnor", MB_OK | MB_ICONERROR); },
      .about = builtin::show_about_dialog};
}

Win32ViewWindow::Win32ViewWindow(HWND window, Loop& loop, builtin::State* areas, Dialogs dialogs,
                                 std::function<void()> focus_view)
    : window_(window), loop_(loop), areas_(areas), dialogs_(std::move(dialogs)), focus_view_(std::move(focus_view)) {}

Win32ViewWindow::~Win32ViewWindow() { *alive_ = false; }

void Win32ViewWindow::bring_forward() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
  if (focus_view_) focus_view_();
}

// The window's frame off and the whole monitor, as the menus' Full Screen item does, and back to
// its place; the areas keep that place.
bool Win32ViewWindow::toggle_full_screen() {
  if (!areas_) return false;
  builtin::toggle_fullscreen(*areas_, window_);
  return true;
}

void Win32ViewWindow::close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void Win32ViewWindow::show_about(const About& about) {
  loop_.post([window = window_, show = dialogs_.about, about, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired() && show) show(window, about);
  });
}

// The engine's input reaches its own windows, not this program's; the time since the session's
// last input while this window is in front stands for the time since the user's last input here.
std::chrono::steady_clock::duration Win32ViewWindow::since_user_input() const {
  const HWND front = GetForegroundWindow();
  if (!front || (front != window_ && GetAncestor(front, GA_ROOT) != window_))
    return std::chrono::steady_clock::duration::max();
  LASTINPUTINFO last{};
  last.cbSize = sizeof last;
  if (!GetLastInputInfo(&last)) return std::chrono::steady_clock::duration::max();
  return std::chrono::milliseconds(GetTickCount() - last.dwTime);
}

std::unique_ptr<Shown> Win32ViewWindow::ask_wait_or_reload(const std::string& question,
                                                           std::function<void(bool)> answer) {
  auto withdrawn = std::make_shared<bool>(false);
  loop_.post([window = window_, ask = dialogs_.wait_or_reload, text = widen(question), withdrawn, answer] {
    if (*withdrawn || !ask) return;
    const bool reload = ask(window, text, [withdrawn] { return *withdrawn; });
    if (!*withdrawn) answer(reload);
  });
  return std::make_unique<Asked>(withdrawn);
}

std::unique_ptr<Shown> Win32ViewWindow::ask_save_path(const std::string& suggested_name,
                                                      std::function<void(std::optional<std::string>)> chosen) {
  auto withdrawn = std::make_shared<bool>(false);
  loop_.post([window = window_, ask = dialogs_.save_path, name = widen(suggested_name), withdrawn, chosen] {
    if (*withdrawn) return;
    std::optional<std::wstring> path;
    if (ask) path = ask(window, name);
    if (*withdrawn) return;
    chosen(path ? std::optional<std::string>(narrow(*path)) : std::nullopt);
  });
  return std::make_unique<Asked>(withdrawn);
}

std::unique_ptr<DownloadBar> Win32ViewWindow::show_download(const std::string&, std::function<void()>) {
  return std::make_unique<TaskbarProgress>(window_, loop_, dialogs_.failure);
}

}  // namespace velnor::shell::win32
