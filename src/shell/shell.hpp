// Start-up's sequence once the backend is made, written once for every backend: the bridge with the
// host services and the built-in areas, the worker pool, the navigation rules, the window at
// start, the one-shot set-up hook, a start-up failure's "Failed to setup app" and status 101, and
// the end of the process when the last window has closed. A backend gives only its platform's
// pieces (`Platform`) and, for each window it makes, the engine and the window its view's
// controller talks to (`add_view`).
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/worker_pool.hpp"
#include "shell/backend.hpp"
#include "shell/bridge.hpp"
#include "shell/loop.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/view_controller.hpp"

namespace velnor::shell {

class Shell;

// What a backend gives the shell.
class Platform {
 public:
  virtual ~Platform() = default;
  // The event loop's tasks and timers; it outlives everything else.
  virtual Loop& loop() = 0;
  // Makes the window `window` describes, with its web engine, and hands its view to
  // `shell.add_view` (where the platform has no engine to show pages with, the window says so and
  // has no view). An error ends start-up.
  virtual Expected<void> open_window(const config::WindowConfig& window, Shell& shell) = 0;
  // Runs the event loop on this thread until `quit_loop`.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
};

// The scripts every engine puts into pages, before the page's own: the call primitive in every
// frame (beside the backend's relay, which carries its calls to the host), and the services'
// scripts in the top document alone.
struct PageScripts {
  std::string_view call_primitive;
  std::string_view services;
};

class Shell {
 public:
  // `builtin_areas`: the built-in command areas over the backend's windows. `new_document`: what
  // goes when a view commits a new top document (may be empty).
  Shell(AppSpec spec, Platform& platform, std::vector<HostService> builtin_areas,
        std::function<void(std::string_view label)> new_document = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the configured window, runs the set-up hook, then the event loop; ends the process.
  [[noreturn]] void run();

  // A window with a web view: its controller, which the window's glue talks to from now on. The
  // engine, the window and `keeper` (where the window keeps its place, and the page's zoom with it)
  // outlive it (until `window_closed`).
  ViewController& add_view(const config::WindowConfig& window, Engine& engine, ViewWindow& view_window,
                           const EngineTraits& traits, WindowStateKeeper* keeper = nullptr);
  // A window is there (with a view or not) for the application handle, and gone: the view's
  // controller goes with it, and with the last window the event loop ends.
  void window_opened(std::string_view label);
  void window_closed(std::string_view label);
  // The window stays, its view goes (its engine could not be made after all).
  void remove_view(std::string_view label);
  // A view whose engine is ready, by its window's label; null when there is none.
  ViewController* find_view(std::string_view label);
  // The desktop's network came back (or went).
  void network_changed(bool available);
  // Closes every window with a view, each as the user's close would: the program then ends as it
  // does when its last window closes.
  void quit();

  PageScripts page_scripts() const;
  AppHandle handle() const;
  const AppSpec& spec() const { return spec_; }

 private:
  AppSpec spec_;
  Platform& platform_;
  std::shared_ptr<detail::AppCore> core_;
  NavigationPolicy policy_;
  std::unique_ptr<Bridge> bridge_;
  // Two threads, as many as the machines we run on have cores to spare; eight calls held at most,
  // the largest a page can send being 16 MiB.
  WorkerPool workers_;
  ViewServices services_;
  std::map<std::string, std::unique_ptr<ViewController>, std::less<>> views_;
  std::size_t windows_ = 0;
};

// Ends the process at once: worker threads may be anywhere, so nothing is torn down in order.
[[noreturn]] void exit_now(int status);

}  // namespace velnor::shell
