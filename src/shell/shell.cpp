#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>

#include "console/console.hpp"
#include "console/startup_trace.hpp"
#include "i18n/i18n.hpp"

namespace velnor::embedded {
extern const std::string_view IPC_SCRIPT;
}

namespace velnor::shell {
namespace {

// What no engine is given, whatever the configuration says: the shell hands each engine only the
// scripts of `page_scripts` (and the backend its relay), so it injects no content security
// policy, freezes no prototype and puts no ready-made host object into pages. The configuration
// states each of these; it must state what really happens.
static_assert(!config::APP_CONFIG.security.csp.has_value(),
              "the configuration's content security policy is not what the engines are given");
static_assert(!config::APP_CONFIG.security.freeze_prototype,
              "the configuration's freeze_prototype is not what the engines are given");
static_assert(!config::APP_CONFIG.security.global_host_api,
              "the configuration's global_host_api is not what the engines are given");

// Start-up's failures end the program; the user is shown why.
[[noreturn]] void setup_failed(const std::string& why) {
  console::report_fatal("Failed to setup app: " + why, i18n::format(i18n::tr("Velnor could not start: %s"), {why}));
  exit_now(101);
}

// The handle's shared core: tasks go to the platform's loop, views are the shell's.
class ShellCore final : public detail::AppCore {
 public:
  ShellCore(Loop& loop, Shell& shell) : loop_(loop), shell_(shell) {}
  bool post(std::function<void()> task) override { return loop_.post(std::move(task)); }
  WebView* webview(std::string_view label) override { return shell_.find_view(label); }

 private:
  Loop& loop_;
  Shell& shell_;
};

}  // namespace

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

Shell::Shell(AppSpec spec, Platform& platform, std::vector<HostService> builtin_areas,
             std::function<void(std::string_view)> new_document)
    : spec_(std::move(spec)),
      platform_(platform),
      core_(std::make_shared<ShellCore>(platform.loop(), *this)),
      policy_(spec_.extensions, spec_.context.config->frontend_location),
      workers_([core = core_](WorkerPool::Task task) { return core->post(std::move(task)); }, 2, 8) {
  std::vector<HostService> services = std::move(spec_.services);
  for (auto& area : builtin_areas) services.push_back(std::move(area));
  bridge_ = std::make_unique<Bridge>(spec_.context.permissions, spec_.context.config->frontend_location,
                                     std::move(services), AppHandle(core_));
  startup_trace::mark("host services built");
  services_ = ViewServices{.config = spec_.context.config,
                           .extensions = &spec_.extensions,
                           .policy = &policy_,
                           .bridge = bridge_.get(),
                           .workers = &workers_,
                           .loop = &platform.loop(),
                           .desktop = spec_.desktop,
                           .new_document = std::move(new_document),
                           .quit = [this] { quit(); }};
}

Shell::~Shell() = default;

void Shell::run() {
  const config::WindowConfig& window = spec_.context.config->window;
  if (window.create_at_start) {
    if (auto opened = platform_.open_window(window, *this); !opened) setup_failed(opened.error());
  }
  if (auto setup = std::exchange(spec_.setup, nullptr)) {  // one-shot: what it holds goes with it
    if (auto ok = setup(handle()); !ok) setup_failed(ok.error());
  }
  platform_.run_loop();
  exit_now(0);
}

ViewController& Shell::add_view(const config::WindowConfig& window, Engine& engine, ViewWindow& view_window,
                                const EngineTraits& traits, WindowStateKeeper* keeper) {
  auto controller = std::make_unique<ViewController>(window, engine, view_window, traits, services_, keeper);
  ViewController& added = *controller;
  views_.insert_or_assign(std::string(window.label), std::move(controller));
  return added;
}

void Shell::window_opened(std::string_view label) {
  ++windows_;
  core_->window_opened(std::string(label));
}

void Shell::window_closed(std::string_view label) {
  core_->window_closed(label);
  remove_view(label);
  if (windows_ > 0 && --windows_ == 0) platform_.quit_loop();
}

void Shell::remove_view(std::string_view label) {
  if (auto it = views_.find(label); it != views_.end()) views_.erase(it);
}

ViewController* Shell::find_view(std::string_view label) {
  auto it = views_.find(label);
  return it != views_.end() && it->second->ready() ? it->second.get() : nullptr;
}

void Shell::network_changed(bool available) {
  for (auto& [label, view] : views_) view->on_network_changed(available);
}

// Each window closes later, once the key's event is over, so none goes while this walks them.
void Shell::quit() {
  for (auto& [label, view] : views_) view->window().close();
}

PageScripts Shell::page_scripts() const { return {embedded::IPC_SCRIPT, bridge_->page_script()}; }

AppHandle Shell::handle() const { return AppHandle(core_); }

}  // namespace velnor::shell
