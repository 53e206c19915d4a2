// Velnor desktop: start-up wires the parts together, in order, then gives the main thread to
// the window event loop for the rest of the process's life.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/channel.hpp"
#include "base/threads.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "console/console.hpp"
#include "console/startup_trace.hpp"
#include "i18n/i18n.hpp"
#include "main/command_line.hpp"
#include "main/default_icon.hpp"
#include "navigation/allow_list.hpp"
#include "services/services.hpp"
#include "shell/application.hpp"
#include "shell/instance.hpp"
#include "shell/rendering.hpp"
#include "signin/signin.hpp"
#include "signin/signin_service.hpp"
#include "signin/start.hpp"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  velnor::console::report_fatal(message,
                                velnor::i18n::format(velnor::i18n::tr("Velnor could not start: %s"), {message}));
  std::fflush(stdout);
  std::_Exit(101);
}

template <class T>
T or_fatal(velnor::Expected<T> result, const char* prefix = "") {
  if (!result) fatal(prefix + result.error());
  return std::move(*result);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velnor;
  startup_trace::mark("main");
  // The user's language, for every text a person reads from here on.
  i18n::init();

  // What the command line asks, answered before anything touches a display.
  switch (auto asked = read_command_line(program_arguments(argc, argv)); asked.action) {
    case CommandLine::Action::run: break;
    case CommandLine::Action::help:
    case CommandLine::Action::version:
      for (const auto& line : asked.lines) console::write_line(stdout, line);
      return 0;
    case CommandLine::Action::refuse:
      for (const auto& line : asked.lines) console::write_line(stderr, line);
      return USAGE_ERROR_STATUS;
  }

  // While this is the only thread: it may set what the web engine reads from the environment.
  shell::choose_rendering();

  // 0. One copy per session: a later launch hands over to the running one and ends here,
  //    before it has started a callback server, a web context or a window of its own.
  switch (auto claim = shell::claim_instance(config::APP_CONFIG.identity.identifier); claim.role) {
    case shell::InstanceRole::handed_over: return 0;
    case shell::InstanceRole::alone: console::warn(claim.reason); break;
    case shell::InstanceRole::first: break;
  }
  startup_trace::mark("instance claimed");

  // 1. The hand-off channel.
  auto [sender, receiver] = make_channel<std::string>();

  // 2. The auth callback server, on its own thread, before the window exists.
  if (auto r = spawn_detached(
          [tx = std::make_shared<Sender<std::string>>(std::move(sender))] { signin::run_auth_server(std::move(*tx)); });
      !r) {
    fatal(r.error());
  }

  // A sign-in that cannot come back (the callback port is held elsewhere) is refused with a
  // desktop notification saying why.
  signin::set_user_notice([desktop = desktop::system_desktop()](const signin::UserNotice& notice) {
    (void)desktop->notify({.title = notice.summary, .body = notice.body, .icon = ""});
  });

  // 3. The program's own extension.
  shell::Extension navigation{
      .name = "navigation",
      .on_navigation =
          [](shell::WebView&, const shell::Navigation& navigation) {
            return navigation::is_navigation_allowed(navigation.target);
          },
      .on_page_load = signin::handle_page_load,
  };

  // 4-6. The builder, the extensions in order, and the set-up hook holding the receiving end.
  // One desktop carries every address that leaves the window (the shell and opener services'
  // commands, and the pages' new-window requests the backend lets out): whatever must see each
  // of them sits in front of `desktop->open_uri`.
  const std::shared_ptr<desktop::Desktop> desktop = desktop::system_desktop();
  auto builder = shell::Application::builder();
  builder.extension(std::move(navigation))
      .service(services::shell_service(desktop))
      .service(services::notification_service(desktop))
      .service(services::opener_service(/*link_clicks=*/true, desktop))
      .service(signin::signin_service())
      .desktop(desktop);
  builder.setup([rx = std::make_shared<Receiver<std::string>>(std::move(receiver))](
                    const shell::AppHandle& app) -> Expected<void> {
    return spawn_detached([rx, app] { signin::run_token_handoff(std::move(*rx), app); });
  });

  // 7. The application context, built on a thread of its own with a fixed 8 MiB stack. The
  //    main thread's stack is whatever limit the session sets (`ulimit -s` may be small), and
  //    building the context (parsing the frontend location, resolving the grant from the
  //    catalogue, which is code, not a literal table) must behave the same under any limit.
  //    A failure there is an exception (a broken build); it is caught on that thread and
  //    reported here like any other start-up failure.
  std::optional<shell::Context> context;
  std::string context_error;
  if (auto r = run_with_stack(std::size_t{8} * 1024 * 1024,
                              [&] {
                                try {
                                  if (!url::Url::parse(config::APP_CONFIG.frontend_location))
                                    throw std::runtime_error("the frontend location is not a valid URL");
                                  context = shell::Context{.config = &config::APP_CONFIG,
                                                           .permissions = config::resolve_grant(),
                                                           .default_icon = default_window_icon(),
                                                           .larger_icons = larger_window_icons()};
                                } catch (const std::exception& e) {
                                  context_error = e.what();
                                }
                              });
      !r) {
    fatal(r.error());
  }
  if (!context) fatal("failed to create the application context: " + context_error);
  startup_trace::mark("context built");

  // 8. Build the application and hand the main thread to the event loop.
  auto app = or_fatal(std::move(builder).build(std::move(*context)), "error while running Velnor: ");
  app.run();
}
