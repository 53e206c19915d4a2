#include "signin/page_load.hpp"

#include "config/app_config.hpp"
#include "signin/signin.hpp"
#include "url/url.hpp"

namespace velnor::signin {

bool mentions_service_domain(std::string_view href) {
  const std::string_view domain = config::SERVICE_DOMAIN;
  // An unusable service origin must not turn into "every page matches".
  return !domain.empty() && href.find(domain) != std::string_view::npos;
}

void inject_signin_override(shell::WebView& view) { view.evaluate_script(SIGNIN_OVERRIDE_SCRIPT); }

void handle_page_load(shell::WebView& view, const shell::PageLoadEvent& event) {
  if (mentions_service_domain(event.url.href())) inject_signin_override(view);
}

}  // namespace velnor::signin
