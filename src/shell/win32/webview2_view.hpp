// Internal to the Windows backend: the WebView2 view that fills a window's client area, as its
// controller's engine (shell/engine.hpp). The engine's events become the controller's calls in
// neutral values (view_controller.hpp) and its answers the engine's calls; nothing here decides
// what a portable rule decides. The engine itself is reached through the SDK's API
// (webview2.hpp) and made by the function the backend gives, so the tests give a stand-in engine.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/engine.hpp"
#include "shell/loop.hpp"
#include "shell/shell.hpp"
#include "shell/view_controller.hpp"
#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/webview2.hpp"

namespace velnor::shell::win32 {

// Why the engine's view could not be made: the engine's own code, and the program's words for it.
struct ViewFailure {
  HRESULT code = E_FAIL;
  std::string why;
  // The runtime lacks an interface the view needs: its version, for the window's page.
  std::optional<std::string> too_old_version{};
  // The view had been made before (it was being made again): the window stays, saying so.
  bool was_running = false;
};

// Makes the engine's environment for a user-data folder and hands it to `done` (now or later).
// The program's is the loader's CreateCoreWebView2EnvironmentWithOptions; the tests' a stand-in.
using EnvironmentFactory = std::function<HRESULT(const std::wstring& user_data_folder,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// What a view is made with; all of it outlives the view.
struct ViewSetup {
  bool javascript = true;
  PageScripts scripts;  // the call primitive, in every document; the services', in the top one
  EnvironmentFactory create_environment;
  std::wstring user_data_folder;
  std::function<void(const ViewFailure&)> on_failed;  // the view could not be made
  // The areas: the menu bars' accelerators while the engine has the keys, and the window's place
  // in full screen; may be null.
  builtin::State* builtin = nullptr;
  // Where the engine's handlers leave what they must not do inside the engine's call (dialogs,
  // menus, the desktop's programs, the window's frame, closing the view); the tests' runs when
  // they pump. Null: done at once.
  Loop* loop = nullptr;
  // A developer build's: the engine's developer tools (F12, Ctrl+Shift+I, the context menu's Inspect).
  bool developer_tools = false;
  // The window's menu bar's accelerator table now; null when it has none.
  std::function<HACCEL()> accelerators;
  // The engine was updated while the window was open: whether the user wants it started again on
  // the new one now (modal, from the loop). Null: never asked.
  std::function<bool()> ask_restart;
};

// What WebView2 can and says, for the controller's rules: it cannot turn a navigation into a
// download, and it says a page is unresponsive every few seconds while it lasts, never that it
// answers again.
inline constexpr EngineTraits WEBVIEW2_TRAITS{.saves_navigations = false, .repeats_unresponsive = true};

class WebView2View final : public Engine, public NativeView {
 public:
  WebView2View(HWND window, ViewSetup setup);
  ~WebView2View() override;
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  // The controller the engine's events go to, and none any more (its window is going).
  void attach(ViewController& controller) { controller_ = &controller; }
  void detach() { controller_ = nullptr; }

  // Asks for the environment, then the controller; the controller hears `on_ready` once the
  // page scripts are in. A failure the engine reports later goes to the setup's `on_failed`.
  Expected<void, ViewFailure> start();
  // Whether the engine's view exists (the shell finds the window's view only then).
  bool ready() const { return static_cast<bool>(webview_); }

  // From the window procedure.
  void fit_to_window();  // WM_SIZE, and after WM_DPICHANGED has moved the window
  void window_moved();   // WM_MOVE: the engine places its pop-ups by the window
  void focus();
  // WM_DPICHANGED and WM_SETTINGCHANGE: the monitor's scale or the Windows text size changed.
  void scale_changed();

  // Engine
  void navigate(const std::string& address) override;
  void show_page(const std::string& html, const std::string& address) override;
  void evaluate(std::string_view script) override;
  void deliver_events(std::string_view deliveries) override;
  std::string address() const override;
  void reload() override;
  double zoom() const override;
  void set_zoom(double level) override;
  bool print() override;
  bool find() override;
  bool terminate_page() override { return false; }  // no call for it in the runtimes the view takes
  bool restart() override;
  Expected<bool> toggle_devtools() override;
  void edit(EditCommand command) override;

  // NativeView
  WebView& shell_view() override;
  RECT bounds() const override;
  void edit(builtin::Predefined command) override;

 private:
  // What the view knows of the document a channel (the top one's or a frame's) holds, from the
  // engine's events alone: how many documents it has held, and what the relay said of its origin
  // first, before any script of the page ran there. The engine itself says nothing of a
  // document's origin, nor whether a sandbox made it opaque.
  struct Document {
    std::uint64_t count = 0;     // each document, and each navigation away from one
    std::optional<bool> opaque;  // the relay's first word; none: the document cannot be vouched for
    void navigating() { ++count; }
    void loading();
  };
  struct FrameChannel {
    wv2::ComPtr<ICoreWebView2Frame2> frame;
    bool gone = false;
    Document document;
  };
  class Reply;

  bool finds() const;  // the runtime has the engine's find (ICoreWebView2_28)
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void configure();
  void add_scripts();
  void failed(const ViewFailure& failure);
  void refused_as_too_old(const char* interface_name);
  void later(const std::function<void()>& work);
  void browser_exited(ICoreWebView2Environment* environment);
  void start_again();
  void offer_update();

  template <class Handler, class Args>
  wv2::ComPtr<Handler> to(void (WebView2View::*member)(Args*));

  void on_top_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  void on_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  void on_navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top);
  void on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void on_top_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args, const std::shared_ptr<FrameChannel>& frame);
  void on_frame_created(ICoreWebView2FrameCreatedEventArgs* args);
  void on_download(ICoreWebView2DownloadStartingEventArgs* args);
  void on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  void on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
  HACCEL accelerators() const;
  // Runs `work` from the loop's next turn, not inside the engine's handler, while the view lives.
  void post(std::function<void(WebView2View&)> work);
  void execute(std::string_view script);  // in the top document shown, whatever it is
  // The engine's view goes with the window it draws in, whenever the view object itself goes.
  static LRESULT CALLBACK watch_window(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR view);
  void close_engine();

  HWND window_;
  ViewSetup setup_;
  ViewController* controller_ = nullptr;
  wv2::ComPtr<ICoreWebView2Environment> environment_;
  wv2::ComPtr<ICoreWebView2Controller> engine_controller_;
  wv2::ComPtr<ICoreWebView2> webview_;
  std::list<std::shared_ptr<FrameChannel>> frames_;
  Document top_;
  int scripts_pending_ = 0;
  bool alt_with_other_ = true;  // a key went down since Alt did: its release opens no menu bar
  bool watching_ = false;       // the window's destruction
  // The engine's browser process, from the view's making to its BrowserProcessExited; a view
  // made again waits for its end, as its user-data folder is the old process's until then.
  bool browser_running_ = false;
  bool restart_waits_ = false;
  bool made_once_ = false;
  bool update_offered_ = false;
  // Alive as long as the view: handlers the engine still holds see it gone.
  std::shared_ptr<WebView2View*> alive_;
};

// The key the window's keys name for a virtual-key code (shell/window_keys.hpp).
WindowKey window_key_of(UINT virtual_key);

// The editing keys (cut, copy, paste, select all, undo, redo), which are the page's whatever the
// menus bind.
bool is_editing_key(UINT virtual_key, bool ctrl, bool shift, bool alt);

// The command an accelerator table binds to a key with these modifiers, if any.
std::optional<WORD> accelerator_command(HACCEL table, UINT virtual_key, bool ctrl, bool shift, bool alt);

// The view's scale for a window's DPI and the Windows text size (100 to 225 per cent).
double rasterization_scale(UINT dpi, DWORD text_percent);
// The Windows text size ("Make text bigger"), in per cent: 100 where it was never set.
DWORD text_scale_percent();

}  // namespace velnor::shell::win32
