#include "signin/token_handoff.hpp"

#include <string>

#include "config/app_config.hpp"
#include "console/console.hpp"
#include "signin/signin.hpp"

namespace velnor::signin {

std::optional<url::Url> handoff_target(std::string_view fragment) {
  std::string text(config::APP_CONFIG.service_url);
  text.append(fragment);
  return url::Url::parse(text);
}

void run_token_handoff(Receiver<std::string> receiver, const shell::AppHandle& app) {
  while (auto fragment = receiver.receive()) {
    console::info("Auth tokens received, injecting into WebView");
    // Looked up for each fragment: the window may have closed, or been created, in between.
    auto window = app.find_window(config::MAIN_WINDOW_LABEL);
    if (!window) continue;
    auto target = handoff_target(*fragment);
    if (!target) continue;
    // Queued to the event loop; a loop that has gone away is nothing to report.
    (void)window->navigate(std::move(*target));
  }
}

}  // namespace velnor::signin
