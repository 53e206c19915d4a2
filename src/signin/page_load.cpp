#include "signin/page_load.hpp"

#include "config/app_config.hpp"
#include "signin/signin.hpp"
#include "url/url.hpp"

namespace velnor::signin {

bool is_service_page(const url::Url& page) {
  static const auto home = url::Url::parse(config::APP_CONFIG.frontend_location);
  // An unusable service origin must not turn into "every page matches".
  return home && home->origin() != "null" && page.origin() == home->origin();
}

void inject_signin_override(shell::WebView& view) { view.evaluate_script(SIGNIN_OVERRIDE_SCRIPT); }

void handle_page_load(shell::WebView& view, const shell::PageLoadEvent& event) {
  if (is_service_page(event.url)) inject_signin_override(view);
}

}  // namespace velnor::signin
