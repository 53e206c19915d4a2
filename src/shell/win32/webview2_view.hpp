// Internal to the Windows backend: the WebView2 view that fills a window's client area. It carries
// what the engine says to the portable shell's rules (navigation, new windows, page calls, frames,
// permissions, downloads, crashes and failed loads) and their answers back, as the GTK backend
// does for WebKit. The engine itself is reached through the SDK's API (webview2.hpp) and made
// by the function the backend gives, so the tests give a stand-in engine instead.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_pool.hpp"
#include "config/app_config.hpp"
#include "desktop/desktop.hpp"
#include "shell/bridge.hpp"
#include "shell/extension.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_frames.hpp"
#include "shell/recovery.hpp"
#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/webview2.hpp"

namespace velnor::shell::win32 {

// Why the engine's view could not be made: the engine's own code, and the program's words for it.
struct ViewFailure {
  HRESULT code = E_FAIL;
  std::string why;
};

// Makes the engine's environment for a user-data folder and hands it to `done` (now or later).
// The program's is the loader's CreateCoreWebView2EnvironmentWithOptions; the tests' a stand-in.
using EnvironmentFactory = std::function<HRESULT(const std::wstring& user_data_folder,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;
// Asks the user where to save a download (the save dialog): the chosen path, or nothing.
using SavePathQuestion = std::function<std::optional<std::wstring>(HWND owner, const std::wstring& suggested_name)>;
// Asks the user whether to reload a page that stopped answering.
using HangQuestion = std::function<bool(HWND owner)>;

// The timers the view keeps on its window (WM_TIMER ids).
inline constexpr UINT_PTR RETRY_TIMER = 0x5601;

// What a view asks and uses; all of it outlives the view.
struct ViewContext {
  const config::AppConfig* config = nullptr;
  const std::vector<Extension>* extensions = nullptr;
  const NavigationPolicy* policy = nullptr;
  Bridge* bridge = nullptr;
  std::shared_ptr<desktop::Desktop> desktop;        // null: no address leaves the program
  builtin::State* builtin = nullptr;                // the built-in areas' state; may be null
  WorkerPool* workers = nullptr;                    // for calls that answer later; null: answered here
  std::function<bool(std::function<void()>)> post;  // the event loop's task queue
  EnvironmentFactory create_environment;
  SavePathQuestion ask_save_path;
  HangQuestion ask_reload_hung;
  std::wstring user_data_folder;
  std::function<void(const ViewFailure&)> on_failed;  // the view could not be made
};

class WebView2View final : public WebView, public NativeView {
 public:
  WebView2View(HWND window, std::string label, const ViewContext& context);
  ~WebView2View() override;
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  // Asks for the environment, then the controller; the page is asked for once both exist.
  // A failure the engine reports later goes to the context's `on_failed`.
  Expected<void, ViewFailure> start();
  // Whether the engine's view exists (the shell finds the window's WebView only then).
  bool ready() const { return static_cast<bool>(webview_); }

  // From the window procedure.
  void fit_to_window();  // WM_SIZE, and after WM_DPICHANGED has moved the window
  void window_moved();   // WM_MOVE: the engine places its pop-ups by the window
  void on_timer(UINT_PTR id);
  void focus();

  // WebView
  std::string_view label() const override { return label_; }
  void evaluate_script(std::string_view script) override;
  std::string address() const override;
  void deliver_events(std::string_view deliveries) override;
  void navigate(const url::Url& target) override;
  void bring_forward() override;

  // NativeView
  WebView& shell_view() override { return *this; }
  RECT bounds() const override;
  Expected<bool> toggle_devtools() override;
  void edit(builtin::Predefined command) override;

 private:
  struct FrameChannel {
    wv2::ComPtr<ICoreWebView2Frame2> frame;
    bool gone = false;
  };
  // Where a page call came from, so that its answer goes back there.
  struct ReplyTo {
    std::shared_ptr<FrameChannel> frame;  // null: the top document
    std::uint64_t document = 0;           // the top document it was made in
  };

  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void configure();
  void add_scripts();
  void start_page();

  void on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top);
  void on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args, const std::shared_ptr<FrameChannel>& frame);
  void on_frame_created(ICoreWebView2FrameCreatedEventArgs* args);
  void on_download(ICoreWebView2DownloadStartingEventArgs* args);
  void on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

  void send_reply(const ReplyTo& to, const nlohmann::json& call, const CommandResult& result);
  void open_externally(const url::Url& target);
  void show_own_page(std::string_view page, const std::string& address, const std::string& why);
  void reload();
  void navigate_as_program(const std::string& address);
  void recreate(const std::string& target, bool stopped);
  void set_zoom(double factor);
  std::chrono::steady_clock::duration since_user_input() const;

  HWND window_;
  std::string label_;
  const ViewContext& context_;
  std::string home_;         // the frontend location
  std::string home_origin_;  // its origin
  wv2::ComPtr<ICoreWebView2Environment> environment_;
  wv2::ComPtr<ICoreWebView2Controller> controller_;
  wv2::ComPtr<ICoreWebView2> webview_;
  std::list<std::shared_ptr<FrameChannel>> frames_;
  PageFrames page_frames_;
  std::uint64_t document_ = 0;  // counts the top documents the view has started
  int scripts_pending_ = 0;
  std::string start_address_;           // what the view loads once it exists
  bool stopped_after_restart_ = false;  // ... as the page-stopped page standing for it
  // The program's own page: the navigation that shows it, and the address it stands for.
  std::optional<std::uint64_t> own_page_navigation_;
  bool own_page_expected_ = false;
  std::string own_page_address_;
  std::map<std::uint64_t, std::string> top_navigations_;  // started, not yet completed: their targets
  std::string failed_address_;
  std::string program_navigation_;  // what the program last asked to load, until it starts
  ReloadLimiter reloads_;
  RetryBackoff backoff_;
  // Alive as long as the view: handlers the engine still holds see it gone.
  std::shared_ptr<WebView2View*> alive_;
};

}  // namespace velnor::shell::win32
