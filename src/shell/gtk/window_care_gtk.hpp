// Internal to the GTK backend: the glue between WebKitGTK and a view's controller. WebKit's signals
// become the controller's calls in neutral values (view_controller.hpp), and what the controller
// asks of its engine and its window (engine.hpp) becomes WebKit's and GTK's calls. Nothing here
// decides what a portable rule decides.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "shell/engine.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/view_controller.hpp"
#include "shell/window_state_keeper.hpp"

namespace velnor::shell::gtk {

// The WebKit view of `native` as the controller's engine.
std::unique_ptr<Engine> webkit_engine(const NativeWindow& native);

// The GTK window around the view: its bars above the page, its dialogs, full screen.
class GtkWindowSide final : public ViewWindow {
 public:
  explicit GtkWindowSide(const NativeWindow& native) : native_(native) {}
  void bring_forward() override;
  bool toggle_full_screen() override;
  void close() override;
  // GtkAboutDialog, over the window.
  void show_about(const About& about) override;
  // Since the last click or key press in the view (`user_input`).
  std::chrono::steady_clock::duration since_user_input() const override;
  // An info bar above the page, with Wait and Reload.
  std::unique_ptr<Shown> ask_wait_or_reload(const std::string& question, std::function<void(bool)> answer) override;
  // GtkFileChooserNative, modal to the window.
  std::unique_ptr<Shown> ask_save_path(const std::string& suggested_name,
                                       std::function<void(std::optional<std::string>)> chosen) override;
  // An info bar above the page with the progress and a Cancel.
  std::unique_ptr<DownloadBar> show_download(const std::string& name, std::function<void()> cancel) override;
  // A click or a key press in the view: the user's own input, for the pages' new windows.
  void user_input() { last_input_ = std::chrono::steady_clock::now(); }

 private:
  const NativeWindow& native_;
  std::optional<std::chrono::steady_clock::time_point> last_input_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // what a later close finds gone with this
};

// The window's find bar over the view of `native`: WebKit's find controller behind a GTK search
// bar (the text, previous and next, the number of matches; Escape closes it). Made when first
// opened.
class FindBar {
 public:
  explicit FindBar(const NativeWindow& native) : native_(native) {}
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  // Shown, with the keyboard in its text (all of it selected, to be typed over).
  void open();

 private:
  void make();
  void search();
  void next(bool forward);
  void closed();
  static void on_changed(GtkSearchEntry*, FindBar* self);
  static void on_counted(WebKitFindController*, guint count, FindBar* self);
  static void on_failed(WebKitFindController*, FindBar* self);
  static void on_mode(GObject*, GParamSpec*, FindBar* self);

  const NativeWindow& native_;
  WebKitFindController* finder_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
};

// WebKit's signals of `native`'s view (and its content manager's script messages) become
// `controller`'s calls, its window's key presses the window's keys, its clicks and keys the
// window side's user input. Until `disconnect_view`, which the window's end calls first.
void connect_view(const NativeWindow& native, WebKitUserContentManager* content, ViewController& controller,
                  GtkWindowSide& side);
void disconnect_view(const NativeWindow& native, WebKitUserContentManager* content);

// The controller of the view that made a download or a permission request (null when none has).
ViewController* controller_of(WebKitWebView* view);

// Downloads of the web context reach the controller of the view that asked (`judge_download` is
// its), and the download then follows its flow. Once per web context.
void attach_downloads(WebKitWebContext* context);
// The download as the controller's engine download, and its signals reported to `flow`.
std::shared_ptr<EngineDownload> engine_download(WebKitDownload* download);
void follow_download(WebKitDownload* download, const std::shared_ptr<EngineDownload>& handle,
                     std::weak_ptr<DownloadFlow> flow);

// A key press of the toplevel window, as the window's keys name it.
KeyStroke key_stroke_of(const GdkEventKey& event);
// The permission a request asks for, for the console line.
const char* permission_kind(WebKitPermissionRequest* request);

// Restores `window`'s saved place before it is shown, and reports each change of it (and its end)
// to `keeper`. Call after the window's configured size is set.
void keep_window_state(GtkWindow* window, WindowStateKeeper& keeper, int min_width, int min_height);

// Spelling in the desktop's languages (set once the event loop is idle: it loads dictionaries), and
// the page's colour scheme following the desktop's.
void apply_desktop_preferences(WebKitWebContext* context);

// Whether a GPU is there to draw with (a DRM render node); without one, everything is drawn by the
// CPU (see `choose_rendering`).
bool gpu_available();

}  // namespace velnor::shell::gtk
