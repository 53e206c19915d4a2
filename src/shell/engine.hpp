// The seam between the portable shell and a backend: what a web engine offers a view, and what a
// view's controller (view_controller.hpp) needs of the window around it, in neutral values. A
// backend implements these for its engine and its windows, turns its engine's events into the
// controller's calls, and carries out what the controller asks here. Everything is the event
// loop's thread's.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "shell/about.hpp"
#include "shell/host_service.hpp"

namespace velnor::shell {

// The editing commands of the menus' predefined items, acting on the page's focused element.
enum class EditCommand { copy, cut, paste, select_all, undo, redo };

// The engine's way back to the document that made one page call. Answered at most once; one let
// go unanswered (the document is gone) lets the engine's own reply go with it.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void answer(const CommandResult& result) = 0;
};

// Where engines differ in what they say or can do, so that one rule serves both.
struct EngineTraits {
  // A navigation the rules call an export can become a download (WebKit); else it is refused.
  bool saves_navigations = true;
  // The engine says a page is not answering again and again while it lasts and never says that it
  // answers again (WebView2, every few seconds); else it says each once, when it happens (WebKit).
  bool repeats_unresponsive = false;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Loads `address` in the top document.
  virtual void navigate(const std::string& address) = 0;
  // Shows `html`, one of the program's own pages, in the top document, standing for `address`
  // (listed under it, where the engine can) while its own origin is nobody's.
  virtual void show_page(const std::string& html, const std::string& address) = 0;
  // Runs `script` in the top document's own world; queued, not waited for.
  virtual void evaluate(std::string_view script) = 0;
  // Hands the top document's event script `deliveries` (JSON text) as data, never as a script.
  virtual void deliver_events(std::string_view deliveries) = 0;
  // The address of the top document shown (empty before the first).
  virtual std::string address() const = 0;
  virtual void reload() = 0;
  virtual double zoom() const = 0;
  virtual void set_zoom(double level) = 0;
  // Opens the print dialog for the page; false where the engine has no call for it.
  virtual bool print() = 0;
  // Opens the find bar over the page (WebKit's find controller behind the window's search bar;
  // WebView2's own bar), or gives it the keyboard where it is open; false where there is none.
  virtual bool find() = 0;
  // Ends the page's web process; the engine then reports it gone, stopped by the program. False
  // where it cannot.
  virtual bool terminate_page() = 0;
  // Makes the engine's view again after the engine lost it (`ViewController::on_page_gone`); it
  // reports ready once it can load. False where it cannot.
  virtual bool restart() = 0;
  // Opens the developer tools, or closes them when open (where the engine can); whether they are
  // open now.
  virtual Expected<bool> toggle_devtools() = 0;
  virtual void edit(EditCommand command) = 0;
};

// The engine's download of one file, once the rules took it.
class EngineDownload {
 public:
  virtual ~EngineDownload() = default;
  // Saves it at `path` (UTF-8), which the user chose and agreed to replace if it is there.
  virtual void save_to(const std::string& path) = 0;
  virtual void cancel() = 0;
};

// Something the window shows while this lives: a question, a bar.
class Shown {
 public:
  virtual ~Shown() = default;
};

// A download's bar in the window while it saves.
class DownloadBar : public Shown {
 public:
  virtual void progress(double fraction) = 0;
  // It failed: the bar says `text` until the user closes it, whatever becomes of this.
  virtual void failed(const std::string& text) = 0;
};

// What a view's controller needs of the window around it.
class ViewWindow {
 public:
  virtual ~ViewWindow() = default;
  // De-iconified, raised and focused, as if the user had picked it in the task switcher.
  virtual void bring_forward() = 0;
  // Full screen, or back from it; false where the window cannot.
  virtual bool toggle_full_screen() = 0;
  // Closes the window as the user's close would, once the event that asked has been handled.
  virtual void close() = 0;
  // The program's About window, over this one.
  virtual void show_about(const About& about) = 0;
  // How long since the user's last click or key press in this window (max: never, or unknown).
  virtual std::chrono::steady_clock::duration since_user_input() const = 0;
  // The window's own question above a page that stopped answering, with a Wait and a Reload
  // answer; `answer` gets true for Reload. The question goes when the result goes.
  virtual std::unique_ptr<Shown> ask_wait_or_reload(const std::string& question,
                                                    std::function<void(bool reload)> answer) = 0;
  // The save dialog for a download, offering `suggested_name` in the user's Downloads folder (else
  // home) and asking before it replaces a file; `chosen` gets the path (UTF-8), or nothing when
  // the user cancels. The dialog goes when the result goes, and then answers nothing.
  virtual std::unique_ptr<Shown> ask_save_path(const std::string& suggested_name,
                                               std::function<void(std::optional<std::string>)> chosen) = 0;
  // The window's bar for a download of `name` while it saves; `cancel` is its Cancel. Null where
  // the window shows none.
  virtual std::unique_ptr<DownloadBar> show_download(const std::string& name, std::function<void()> cancel) = 0;
};

}  // namespace velnor::shell
