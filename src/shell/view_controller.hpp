// One web view's controller: every rule between "the engine said X" and the portable rules,
// written once for every engine. A backend's glue turns its engine's events into the calls below,
// in neutral values, and carries out what the controller asks of its `Engine` and `ViewWindow`
// (engine.hpp). To the hooks, the built-in areas and the application handle the controller is the
// web view (`WebView`). Event loop thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/worker_pool.hpp"
#include "config/app_config.hpp"
#include "desktop/desktop.hpp"
#include "shell/bridge.hpp"
#include "shell/download_flow.hpp"
#include "shell/engine.hpp"
#include "shell/envelope.hpp"
#include "shell/extension.hpp"
#include "shell/loop.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_frames.hpp"
#include "shell/page_recovery.hpp"
#include "shell/program_loads.hpp"
#include "shell/window_keys.hpp"
#include "shell/window_state_keeper.hpp"

namespace velnor::shell {

// A navigation the engine is about to make, as it tells it.
struct NavigationEvent {
  std::string_view address;  // as the engine gives it; it may not be a valid URL
  NavigationCause cause = NavigationCause::other;
  bool user_gesture = false;
  bool redirect = false;
  std::optional<bool> top_frame{};  // empty where the engine does not say
  // The engine's id of the navigation, one for a whole redirect chain (WebView2), where it has one:
  // a redirect's origin is then the address the chain stood at before.
  std::optional<std::uint64_t> id{};
  // For a redirect, the address it left, where the engine says so itself.
  std::optional<std::string> redirected_from{};
};

enum class NavigationVerdict { proceed, cancel, download };

// A page's request for a permission, as the engine tells it.
struct PermissionAsk {
  std::string_view kind;  // for the console line: "clipboard", "location" ...
  bool clipboard_read = false;
  std::optional<std::string_view> asker{};  // the asking frame's address, where the engine names it
};

// A download the engine is about to make.
struct DownloadAsk {
  std::string_view address;
  struct Headers {
    std::optional<std::string_view> referer, fetch_site;
  };
  std::optional<Headers> headers{};  // empty where the engine does not tell its request's headers
};

// What the views of the application share; all of it outlives them.
struct ViewServices {
  const config::AppConfig* config = nullptr;
  const std::vector<Extension>* extensions = nullptr;
  const NavigationPolicy* policy = nullptr;
  Bridge* bridge = nullptr;
  WorkerPool* workers = nullptr;  // null: a later answer is worked out at once
  Loop* loop = nullptr;
  std::shared_ptr<desktop::Desktop> desktop;  // null: no address leaves, no download is announced
  // A view committed a new top document: what belonged to the one before goes (the event area's
  // listeners).
  std::function<void(std::string_view label)> new_document;
  // Ends the program as closing each of its windows would (Ctrl+Q); empty: the key is the page's.
  std::function<void()> quit;
};

// The address a window opens with: the frontend location, or the page the window's configuration
// names below it ("index.html" stands for the location itself).
std::string start_address(const config::AppConfig& config, const config::WindowConfig& window);

class ViewController final : public WebView {
 public:
  // For the window `window_config` describes, whose label the view bears. `keeper`, where the
  // window keeps its place between runs, keeps the page's zoom with it.
  ViewController(const config::WindowConfig& window_config, Engine& engine, ViewWindow& window,
                 const EngineTraits& traits, const ViewServices& services, WindowStateKeeper* keeper = nullptr);
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // Loads the window's first page once the engine is ready.
  void start();
  // The engine can load: its view is made (again).
  void on_ready();
  bool ready() const { return loads_.is_ready(); }

  // ---- navigation ----
  NavigationVerdict on_navigation(const NavigationEvent& event);
  // A response the engine is about to show, for an engine that says only then whether it is the
  // top document's (WebKit); only `proceed` or `cancel`.
  NavigationVerdict on_response(std::string_view address, bool top_frame);
  // The top document's pending load starts, and each of its requests goes out (`redirected_from`:
  // the address a redirect left, if it came by one), for the response's rule.
  void on_top_load_started();
  void on_top_request(std::optional<std::string_view> redirected_from);
  // A page asks for a new window; none ever opens inside this program.
  void on_new_window(std::string_view address, bool user_gesture);

  // ---- the top document's load ----
  void on_load_started();
  // A new top document; `navigation_id` where the engine gives one. `error_page`: the engine's own
  // page for a load that failed, which is no answer of the page's (the outage goes on).
  void on_committed(std::optional<std::uint64_t> navigation_id = std::nullopt, bool error_page = false);
  void on_load_finished(std::optional<std::uint64_t> navigation_id = std::nullopt);
  // The top document's load failed: of `address`, or of the navigation `navigation_id` started.
  // True when the window shows the program's own page for it.
  bool on_load_failed(const LoadFailure& failure, std::string_view address,
                      std::optional<std::uint64_t> navigation_id = std::nullopt);

  // ---- page calls ----
  // A relay's envelope as its text (shell/envelope.hpp), or one the glue made.
  void on_relay_message(std::string_view text, std::unique_ptr<PageReply> reply);
  void on_page_message(Expected<Envelope> envelope, std::unique_ptr<PageReply> reply);
  // The most a page message may weigh before it is read.
  std::size_t max_message_bytes() const;

  // ---- what else the page and the engine ask ----
  bool on_permission(const PermissionAsk& ask);
  // Judged by the frame that asked; null when refused (then cancelled). The glue reports what the
  // download does to what it returns, while that lives.
  std::weak_ptr<DownloadFlow> on_download(const DownloadAsk& ask, std::shared_ptr<EngineDownload> download);
  // A key the page left (or, where the engine asks first, before the page has it): whether the
  // window took it.
  bool on_key(const KeyStroke& press);
  // What `on_key` would do with a key, done nothing yet: for an engine that waits for the answer
  // while the work is left for later.
  KeyAction key_action(const KeyStroke& press) const;
  // `detail`: the engine's own words for the end (its reason, the exit code), for the line.
  void on_page_gone(PageGone why, bool view_gone = false, std::string_view detail = {});
  // A process that drew only some of the page's frames ended; the page itself stays.
  void on_frame_gone(PageGone why, std::string_view detail = {});
  void on_unresponsive();
  void on_responsive();
  void on_network_changed(bool available);

  // ---- WebView ----
  std::string_view label() const override { return label_; }
  void evaluate_script(std::string_view script) override;
  std::string address() const override;
  void deliver_events(std::string_view deliveries) override;
  void navigate(const url::Url& target) override;
  void bring_forward() override;

  Engine& engine() { return engine_; }
  ViewWindow& window() { return window_; }
  // The service's origin, the frontend location's: the one whose documents the services' scripts
  // and the events are for.
  const std::string& own_origin() const { return home_origin_; }

 private:
  void run_page_load_hooks(LoadPhase phase);
  void open_externally(const url::Url& target);
  std::optional<url::Url> parse_or_refuse(std::string_view address) const;
  void answer(std::unique_ptr<PageReply> reply, std::uint64_t document, const CommandResult& result);
  void zoom_to(double level);

  const config::WindowConfig& window_config_;
  const std::string label_;
  Engine& engine_;
  ViewWindow& window_;
  const EngineTraits traits_;
  const ViewServices& services_;
  WindowStateKeeper* keeper_;
  const std::string home_;
  const std::string home_origin_;
  ProgramLoads loads_;
  PageRecovery recovery_;
  PageFrames frames_;
  std::uint64_t document_ = 0;                            // counts the top documents committed
  std::map<std::uint64_t, std::string> top_navigations_;  // by the engine's id: where each stands
  std::optional<url::Url> top_left_;                      // the address the top's pending load last left by a redirect
  std::vector<std::shared_ptr<DownloadFlow>> downloads_;
  bool first_load_waits_ = false;  // for the start-up trace
  // Alive as long as the controller: a later answer finds it gone.
  std::shared_ptr<ViewController*> alive_;
};

}  // namespace velnor::shell
